// The stop request of one build or check: the library's public token (qlx/cancel.h). The
// engine only reads it at its progress reports.
#pragma once

#include "qlx/cancel.h"
