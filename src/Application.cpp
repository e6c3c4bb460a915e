#include "Application.h"

#include <cstdlib>

void Application::panic() { std::exit(1); }
