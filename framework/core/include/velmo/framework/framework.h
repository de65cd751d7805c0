// Everything the framework offers, in one include.
#pragma once

#include "velmo/framework/app.h"
#include "velmo/framework/assets.h"
#include "velmo/framework/call.h"
#include "velmo/framework/page_api.h"
#include "velmo/framework/runtime.h"
#include "velmo/framework/web_error.h"
