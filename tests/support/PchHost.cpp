// Hosts the test programs' shared precompiled header; it tests nothing itself.
int main() { return 0; }
