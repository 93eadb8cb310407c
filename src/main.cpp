/*
 * Program entry: hands all control to app::run, then returns zero.
 */
#include "app/run.h"

int main() { brelvix::app::run(); }
