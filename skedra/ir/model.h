#pragma once

// The one place renderer code takes its model types from.

#include "skedra/ir/class_model.h"
#include "skedra/ir/diagram.h"
#include "skedra/ir/edge.h"
#include "skedra/ir/enums.h"
#include "skedra/ir/er_model.h"
#include "skedra/ir/node.h"
#include "skedra/ir/ordered_map.h"
#include "skedra/ir/state_model.h"
#include "skedra/ir/style_def.h"
#include "skedra/ir/subgraph.h"
