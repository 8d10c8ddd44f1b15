// An empty program linked with every object of one folder's library and
// only the libraries that folder builds on: a call into a folder above
// leaves a symbol undefined and the build stops.
int main() { return 0; }
