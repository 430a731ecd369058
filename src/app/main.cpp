/*
 * Entry point: builds the application object and returns the result of its run.
 */
#include "app/application.h"

int main(int argc, char *argv[])
{
    mirel::Application application(argc, argv);
    return application.run();
}
