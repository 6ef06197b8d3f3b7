#pragma once
// The modulation views the VOICE page places: the envelope and LFO shape
// editors, the routing rail, random panels, live-value strips and source
// handles.
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/RandPanel.h"
#include "ui/mod/RoutingRail.h"
