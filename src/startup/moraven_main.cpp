// The desktop program.
#include "startup/setup.hpp"

int main(int argc, char** argv) { return moraven::startup::run(argc, argv); }
