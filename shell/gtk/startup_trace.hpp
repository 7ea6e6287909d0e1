#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// With KOVEL_DEBUG_STARTUP set, these say on standard error when start-up reaches each step:
// "<step> <origin> at <milliseconds since the epoch>", the clock a local server and the page's own timing
// use, so that start-up paths can be taken apart and compared. Otherwise they do nothing.

// Each web process the context starts.
void trace_startup(WebKitWebContext* context);

// A window and the pages of its web view: the window mapped, each navigation and response decision, each
// load's start, commit and finish.
void trace_startup(WebKitWebView* web_view, GtkWidget* window);

// The pages that use the content manager, from a script in a world of its own that page script cannot
// reach: each document's first frame ("first-frame", when its second animation frame begins, so the first
// one has been drawn) and first contentful paint ("first-contentful-paint"), at the time the page gives.
// Called before the web view loads anything.
void trace_startup(WebKitUserContentManager* content);

// One step of a request to the program's own schemes, such as its arrival and its answer.
void trace_startup_step(const char* step, const char* uri);

} // namespace kovel::shell::gtk
