// Every private header of the library at once.
#ifndef MULMOD10_INTERNAL_H
#define MULMOD10_INTERNAL_H

#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "passes.h"
#include "fieldops.h"
#include "reader.h"
#include "output.h"
#include "compact.h"
#include "factorhooks.h"

#endif
