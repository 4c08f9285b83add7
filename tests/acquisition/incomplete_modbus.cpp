// A stand-in library that offers every name the program calls but "SetMBnoRetry".
extern "C" {
// Every function below has default visibility, so it stays visible in the built shared object.
// Each body ignores its arguments and returns a fixed value. This one never writes through the
// handle pointer it is given.
__attribute__((visibility("default"))) int OpenModBusRTUMaster(void **, const char *) { return 1; }
__attribute__((visibility("default"))) int CloseModBusRTUMaster(void **) { return 1; }
__attribute__((visibility("default"))) int setCOMSpeed(void *, int) { return 0; }
__attribute__((visibility("default"))) int SetMBTimeouts(void *, int) { return 1; }
// Returns 4 without writing to the output buffer. Any words the caller reads back are whatever its
// buffer already held.
__attribute__((visibility("default"))) int AskForWaitHoldRegisters(void *, unsigned char, unsigned short, unsigned short, unsigned short *) { return 4; }
__attribute__((visibility("default"))) int WriteSingleRegister(void *, unsigned char, unsigned short, unsigned short) { return 4; }
__attribute__((visibility("default"))) int WriteWaitSingleRegister(void *, unsigned char, unsigned short, unsigned short) { return 4; }
}
