// main.cpp - the program's entry point.
#include "frame/startup.h"

int main(int argc, char** argv) { return ZokMain(argc, argv); }
