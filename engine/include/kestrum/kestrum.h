// The engine's public interfaces.
#pragma once

#include "annots.h"
#include "attachments.h"
#include "base.h"
#include "bookmarks.h"
#include "collection.h"
#include "content.h"
#include "customtags.h"
#include "docbody.h"
#include "document.h"
#include "fdf.h"
#include "security.h"
#include "objects.h"
#include "render.h"
#include "stream.h"
#include "text.h"
#include "values.h"
