// An empty program. The build links it with one library whole (every object of the
// library, not only those something asks for) and with nothing but the libraries that
// library names: an object of it that calls up a layer then fails with an undefined
// reference, and so does the build.
int main() { return 0; }
