// A small shared library for the library-loading tests: it exports the
// first, second and fourth procedure of a list, not the third.
extern "C" {
__attribute__((visibility("default"))) int ProcOne() { return 1; }
__attribute__((visibility("default"))) int ProcTwo() { return 2; }
__attribute__((visibility("default"))) int ProcFour() { return 4; }
}
