// A library by the Wayland client library's file name that loads and has
// none of its functions: the display probe must say so with the loader's
// reason.
extern "C" int ovra_wayland_stub_marker() { return 0; }
