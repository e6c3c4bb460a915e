// The process-wide object that runs the main loop and ends the program.
#pragma once

class Application {
public:
    // Ends the process with exit status 1 after telling the observers of `exiting`.
    [[noreturn]] static void panic();
};
