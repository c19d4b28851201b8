/*
 * Hands the command line to runFormwright; its return value becomes the exit status.
 */
#include "CommandFrame.h"

int main(int argc, char** argv)
{
    return formwright::runFormwright(argc, argv);
}
