// Read by LeakSanitizer in sanitizer builds. SDL's video start connects to the session bus, and
// libdbus keeps a read buffer there that is never freed, even when SDL quits.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
