// The one source of the targets that build the shared precompiled headers (cmake/tunorin.cmake).
// The test header's host is an executable, so it has a main of its own.
int main() { return 0; }
