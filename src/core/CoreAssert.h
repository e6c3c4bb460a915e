// Programming-error checks of the data model: a failed one names its condition
// (as the model's own wording puts it) and stops the program.
#pragma once

#include <glib.h>

#define CORE_ASSERT(cond, text)                                                                                        \
    do {                                                                                                               \
        if (G_UNLIKELY(!(cond)))                                                                                       \
            g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, text);                                    \
    } while (0)
