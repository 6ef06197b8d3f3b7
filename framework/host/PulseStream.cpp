/*
 * Plays and records through PulseAudio's threaded mainloop, rendering on that loop's own thread.
 * Open sizes the buffers, then connects the context, the record stream if input is wanted, and the
 * playback stream, leaving both streams corked. Start uncorks them; the server's write requests
 * then reach Serve, which has RenderOne drain the recorded input, run the callback and write one
 * buffer of output. PulseAudio calls back with the loop's lock held, so Start, Abort and
 * QueuedFrames take that lock before touching shared state, while Running reads only an atomic
 * flag.
 */
#include "framework/host/PulseStream.h"

#include "framework/host/InputRing.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include <pulse/pulseaudio.h>

namespace iplug {

// PulseAudio's callbacks get this object's address as their user pointer, so it must stay in place
// on the heap until the loop has stopped.
struct PulseStream::Impl {
  PulseStreamSpec spec;
  AudioDeviceCallback callback = nullptr;
  void* userData = nullptr;
  AudioErrorCallback onError;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* play = nullptr;
  pa_stream* record = nullptr;

  // Written under the loop's lock; read without it by Running().
  std::atomic<bool> running{false};
  // Set by StateChanged and not cleared again: a dropped stream refuses every later Start, and its
  // end is reported at most once.
  bool failed = false;
  bool priorityAsked = false;
  // Frames rendered since the last Start. It is the callback's clock: 24000 frames at 48000 Hz
  // give 0.5 seconds.
  std::uint64_t framesDone = 0;

  // The callback's buffers, and the input that came ahead of the output's
  // request (interleaved float, as the server sends it): all sized at open.
  std::vector<double> out, in;
  // The callback's output as interleaved float, the form in which it goes to the server.
  std::vector<float> outWire;
  InputRing inRing;

  // With 256 frames of stereo this is 256 * 2 * 4 = 2048 bytes, the unit in which Serve counts
  // requests.
  std::size_t OutBytes() const { return std::size_t{spec.frames} * spec.outChannels * sizeof(float); }
  std::size_t InSamples() const { return std::size_t{spec.frames} * spec.inChannels; }

  // Also cleans up after a Connect that failed halfway, so each member may still be null. The loop
  // is stopped first, without its lock held, which joins its thread; after that nothing else
  // touches the streams and no lock is needed. The loop is freed last because the context and
  // streams use its API.
  ~Impl() {
    if (!loop) return;
    pa_threaded_mainloop_stop(loop);
    for (pa_stream* s : {play, record}) {
      if (!s) continue;
      // Callbacks are removed before disconnecting, since the disconnect changes the state and
      // would otherwise call back into an object being destroyed.
      pa_stream_set_state_callback(s, nullptr, nullptr);
      pa_stream_set_write_callback(s, nullptr, nullptr);
      pa_stream_disconnect(s);
      pa_stream_unref(s);
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
  }

  static void OnState(pa_context*, void* self) { static_cast<Impl*>(self)->StateChanged(); }
  static void OnStreamState(pa_stream*, void* self) { static_cast<Impl*>(self)->StateChanged(); }
  static void OnWritable(pa_stream*, std::size_t bytes, void* self) { static_cast<Impl*>(self)->Serve(bytes); }
  static void OnStart(pa_mainloop_api*, void* self) {
    auto* s = static_cast<Impl*>(self);
    s->Serve(pa_stream_writable_size(s->play));
  }

  // Wakes Open while it waits, and ends a running stream the server dropped.
  void StateChanged() {
    pa_threaded_mainloop_signal(loop, 0);
    // A null stream counts as unconnected, not as down, so an output-only stream or one still
    // being opened does not look like a failure.
    const auto down = [](pa_stream* s) {
      const pa_stream_state_t st = s ? pa_stream_get_state(s) : PA_STREAM_UNCONNECTED;
      return st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
    };
    const pa_context_state_t cs = pa_context_get_state(context);
    if (!(cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED || down(play) || down(record)) || failed) return;
    failed = true;
    // Only a stream that was running reports here. A failure during Open is told by its return
    // value, and one while stopped by the next Start.
    if (running.exchange(false) && onError)
      onError(EAudioError::kDriver,
              std::string("The sound server ended the audio stream: ") + pa_strerror(pa_context_errno(context)));
  }

  // On the serving thread: as many whole buffers as the server asks for.
  void Serve(std::size_t writable) {
    if (!priorityAsked) {
      priorityAsked = true;
      sched_param p{};
      p.sched_priority = spec.priority;
      if (spec.priority > 0) pthread_setschedparam(pthread_self(), SCHED_RR, &p);
    }
    const std::size_t bytes = OutBytes();
    // A request for 5000 bytes with 2048-byte buffers renders twice and leaves 904 unserved until
    // more is writable. The flag is read again each turn because RenderOne clears it when the
    // callback asks to stop.
    while (running.load(std::memory_order_relaxed) && writable >= bytes) {
      RenderOne();
      writable -= bytes;
    }
  }

  // Moves everything recorded so far into the ring. Each fragment, a hole included, must be
  // dropped before the next peek, which would otherwise return it again; an empty stream gives n
  // == 0 and must not be dropped.
  void PullInput() {
    const void* data = nullptr;
    std::size_t n = 0;
    while (pa_stream_peek(record, &data, &n) == 0 && n > 0) {
      // No data: a hole in the input, heard as silence.
      inRing.Push(static_cast<const float*>(data), n / sizeof(float));
      pa_stream_drop(record);
    }
  }

  void RenderOne() {
    const unsigned n = spec.frames;
    const unsigned inCh = spec.inChannels, outCh = spec.outChannels;
    if (record) {
      PullInput();
      // Input still to come at the start reads as silence.
      inRing.PopFrames(in.data(), n, inCh, spec.nonInterleaved);
    }
    // The time of this buffer's first frame, so framesDone advances only after the callback.
    const double seconds = static_cast<double>(framesDone) / spec.sampleRate;
    const int verdict = callback(out.data(), record ? in.data() : nullptr, n, seconds, 0, userData);
    framesDone += n;
    // Narrows to float and interleaves. For frame 3 of channel 1 with 256 stereo frames, planar
    // output is read at 1 * 256 + 3 = 259 and written at 3 * 2 + 1 = 7.
    for (unsigned f = 0; f < n; ++f)
      for (unsigned c = 0; c < outCh; ++c)
        outWire[std::size_t{f} * outCh + c] =
            static_cast<float>(out[spec.nonInterleaved ? std::size_t{c} * n + f : std::size_t{f} * outCh + c]);
    // With no free callback given, PulseAudio copies the data, so outWire can be reused for the
    // next buffer at once.
    pa_stream_write(play, outWire.data(), OutBytes(), nullptr, 0, PA_SEEK_RELATIVE);
    // A callback that asks to stop ends the stream as an abort would.
    if (verdict != 0) Cork(true);
  }

  // Needs the loop's lock, or the loop's own thread. The operations are not waited for; unref only
  // gives up the handle. Corking also flushes, so sound left in the queue is not played at the
  // next Start.
  void Cork(bool cork) {
    running.store(!cork);
    for (pa_stream* s : {record, play}) {
      if (!s) continue;
      if (pa_operation* op = pa_stream_cork(s, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
      if (cork) {
        if (pa_operation* op = pa_stream_flush(s, nullptr, nullptr)) pa_operation_unref(op);
      }
    }
  }

  std::string Reason(const char* what) const {
    return std::string(what) + ": " + pa_strerror(context ? pa_context_errno(context) : PA_ERR_INTERNAL);
  }

  // Waits, holding the lock, until the stream is ready or has failed.
  bool WaitReady(pa_stream* s) {
    for (;;) {
      const pa_stream_state_t st = pa_stream_get_state(s);
      if (st == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(st)) return false;
      // The wait releases the lock so the loop's thread can run, and StateChanged wakes it. Any
      // state change does so, hence the fresh check each time round.
      pa_threaded_mainloop_wait(loop);
    }
  }

  // On failure whatever was made stays in the members for the destructor to release.
  bool Connect(std::string* why) {
    const pa_sample_spec outSpec{PA_SAMPLE_FLOAT32NE, spec.sampleRate, static_cast<std::uint8_t>(spec.outChannels)};
    const pa_sample_spec inSpec{PA_SAMPLE_FLOAT32NE, spec.sampleRate, static_cast<std::uint8_t>(spec.inChannels)};
    // Zero input channels is a valid request but not a valid sample spec, so the input's is
    // checked only when there is input.
    if (!pa_sample_spec_valid(&outSpec) || (spec.inChannels && !pa_sample_spec_valid(&inSpec)) || spec.frames == 0) {
      *why = "The sound server takes no stream of these channels, rate and buffer size";
      return false;
    }
    loop = pa_threaded_mainloop_new();
    if (!loop) {
      *why = "The sound server's client could not be made";
      return false;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), spec.clientName.c_str());
    if (!context) {
      *why = "The sound server's client could not be made";
      return false;
    }
    pa_context_set_state_callback(context, &OnState, this);
    pa_threaded_mainloop_lock(loop);
    // Split off so that each of its early returns still passes the unlock; the destructor could
    // not stop the loop with the lock held.
    const bool ok = ConnectLocked(outSpec, inSpec, why);
    pa_threaded_mainloop_unlock(loop);
    return ok;
  }

  bool ConnectLocked(const pa_sample_spec& outSpec, const pa_sample_spec& inSpec, std::string* why) {
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 || pa_threaded_mainloop_start(loop) < 0) {
      *why = Reason("No sound server");
      return false;
    }
    for (;;) {
      const pa_context_state_t st = pa_context_get_state(context);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        *why = Reason("No sound server");
        return false;
      }
      pa_threaded_mainloop_wait(loop);
    }
    // Corked, so that no audio flows before Start.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    // The output queues the given number of buffers and is asked for one at a
    // time; the input comes a buffer at a time.
    const auto outBytes = static_cast<std::uint32_t>(OutBytes());
    pa_buffer_attr playAttr{};
    // For 2048-byte buffers and 4 of them the queue is 8192 bytes; fewer than two are raised to
    // two. Fields set to -1 take the server's default.
    playAttr.maxlength = playAttr.tlength = outBytes * std::max(spec.buffers, 2u);
    playAttr.minreq = outBytes;
    playAttr.prebuf = static_cast<std::uint32_t>(-1);
    playAttr.fragsize = static_cast<std::uint32_t>(-1);
    play = pa_stream_new(context, "Playback", &outSpec, nullptr);
    if (!play) {
      *why = Reason("The sound server refused the output");
      return false;
    }
    pa_stream_set_state_callback(play, &OnStreamState, this);
    pa_stream_set_write_callback(play, &OnWritable, this);
    if (spec.inChannels) {
      pa_buffer_attr recAttr{};
      recAttr.maxlength = static_cast<std::uint32_t>(-1);
      recAttr.tlength = recAttr.prebuf = recAttr.minreq = static_cast<std::uint32_t>(-1);
      recAttr.fragsize = static_cast<std::uint32_t>(InSamples() * sizeof(float));
      record = pa_stream_new(context, "Record", &inSpec, nullptr);
      if (!record) {
        *why = Reason("The sound server refused the input");
        return false;
      }
      pa_stream_set_state_callback(record, &OnStreamState, this);
      if (pa_stream_connect_record(record, nullptr, &recAttr, flags) < 0 || !WaitReady(record)) {
        *why = Reason("The sound server refused the input");
        return false;
      }
    }
    if (pa_stream_connect_playback(play, nullptr, &playAttr, flags, nullptr, nullptr) < 0 || !WaitReady(play)) {
      *why = Reason("The sound server refused the output");
      return false;
    }
    return true;
  }
};

PulseStream::PulseStream(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
PulseStream::~PulseStream() = default;

std::unique_ptr<PulseStream> PulseStream::Open(const PulseStreamSpec& spec, AudioDeviceCallback callback,
                                               void* userData, AudioErrorCallback onError, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->spec = spec;
  impl->callback = callback;
  impl->userData = userData;
  impl->onError = std::move(onError);
  const std::size_t outSamples = std::size_t{spec.frames} * spec.outChannels;
  impl->out.assign(outSamples, 0.0);
  impl->outWire.assign(outSamples, 0.0f);
  impl->in.assign(impl->InSamples(), 0.0);
  // Room for as many buffers of input as the output queues: 256 stereo frames and 4 buffers give
  // 2048 samples. Without input the capacity is 0 and the ring stays unused.
  impl->inRing.Reset(impl->InSamples() * std::max(spec.buffers, 2u));
  std::string reason;
  if (!impl->Connect(&reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<PulseStream>(new PulseStream(std::move(impl)));
}

bool PulseStream::Start(std::string* why) {
  Impl& s = *mImpl;
  pa_threaded_mainloop_lock(s.loop);
  const bool ok = !s.failed;
  if (ok) {
    // Input left from an earlier run would otherwise be heard at the start of this one.
    s.inRing.Clear();
    s.framesDone = 0;
    s.Cork(false);
    // What the server asked for while the stream was held is served on its thread.
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(s.loop), &Impl::OnStart, &s);
  } else if (why) {
    *why = s.Reason("The sound server ended the audio stream");
  }
  pa_threaded_mainloop_unlock(s.loop);
  return ok;
}

// Taking the lock waits for a callback in progress to finish. It must not be called from the
// callback itself, as PulseAudio forbids locking on the loop's own thread.
void PulseStream::Abort() {
  Impl& s = *mImpl;
  pa_threaded_mainloop_lock(s.loop);
  if (s.running.load()) s.Cork(true);
  pa_threaded_mainloop_unlock(s.loop);
}

bool PulseStream::Running() const { return mImpl->running.load(); }

unsigned PulseStream::QueuedFrames() const {
  Impl& s = *mImpl;
  pa_threaded_mainloop_lock(s.loop);
  // The server may grant another length than was asked for, so its own figure is read back: 8192
  // bytes of stereo float are 1024 frames.
  const pa_buffer_attr* attr = s.play ? pa_stream_get_buffer_attr(s.play) : nullptr;
  const std::uint32_t bytes = attr ? attr->tlength : 0;
  pa_threaded_mainloop_unlock(s.loop);
  return bytes / static_cast<unsigned>(s.spec.outChannels * sizeof(float));
}

unsigned PulseStream::InputRoomFrames() const {
  const Impl& s = *mImpl;
  return s.spec.inChannels ? static_cast<unsigned>(s.inRing.Capacity() / s.spec.inChannels) : 0;
}

} // namespace iplug
