// The standard controls, menus and the status bar: includes the header of each family.
//
// Change events, where the programs depend on their source, are listed in each family's header.
#pragma once

#include "vcl/bars.h"
#include "vcl/buttons.h"
#include "vcl/containers.h"
#include "vcl/edits.h"
#include "vcl/image.h"
#include "vcl/lists.h"
#include "vcl/menus.h"
