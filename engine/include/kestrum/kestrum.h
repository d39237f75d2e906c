// The engine's public interfaces.
#pragma once

#include "base.h"
#include "collection.h"
#include "document.h"
#include "objects.h"
#include "render.h"
#include "stream.h"
#include "text.h"
#include "values.h"
