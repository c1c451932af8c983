// The console entry of the plant simulator: sylvara [config_file].
#include <iostream>

#include "src/sylvara/sylvara.h"

int main(int argc, char** argv) { return sylvara::sylvara_main(argc, argv, std::cout, std::cerr); }
