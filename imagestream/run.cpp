#include "run.h"

RunState imagestream_run;
