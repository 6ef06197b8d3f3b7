// Program entry: replaced by the standalone host's entry point.
int main() { return 0; }
