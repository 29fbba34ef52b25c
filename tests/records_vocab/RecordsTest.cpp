#include <gtest/gtest.h>

#include "records/Records.h"

using namespace ctb;
