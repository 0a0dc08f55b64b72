// A library without the report entry.
extern "C" __attribute__((visibility("default"))) int NotRaportit(int code) {
  return code;
}
