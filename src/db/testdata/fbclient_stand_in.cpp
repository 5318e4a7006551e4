// A stand-in for bin\fbclient.dll in the Windows tests: it loads like the
// client library but lacks fb_get_master_interface, so a test can see which
// file the program loaded without a Firebird installation.
extern "C" __declspec(dllexport) long fb_interpret(char* buffer, unsigned int, const void**) {
  buffer[0] = '\0';
  return 0;
}
