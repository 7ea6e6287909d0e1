/*
 * Turns GTK's drag signals on a web view into Enter, Over, Leave and Drop reports for file drags.
 * GTK delivers the paths separately from the motion, so a drag goes from Idle to AwaitingPaths at
 * its first motion and to Inside when the paths arrive. Leave and drop bring it back to Idle. All
 * handlers share one state object, and drags that offer no file list pass through to the web view.
 */
#include "shell/gtk/file_drop.hpp"

#include "platform/linux/glib_ptr.hpp"

namespace kovel::shell::gtk {
namespace {

using Phase = window_event::FileDrag::Phase;

struct FileDropState {
    // Enter is reported on the step to Inside, so Over and Leave are reported only in that stage
    // and never without an Enter before them.
    enum class Stage { Idle, AwaitingPaths, Inside };
    std::function<void(window_event::FileDrag)> report;
    Stage stage = Stage::Idle;
    std::vector<std::string> paths;
    PhysicalPosition position;
    // Id of the idle source that will report a leave, or 0 for none. It must be zeroed whenever
    // the source runs or is removed, because the destructor removes whatever id is still here.
    guint pending_leave = 0;

    ~FileDropState() {
        // The idle source holds a bare pointer to this state and must not run after it is gone.
        if (pending_leave)
            g_source_remove(pending_leave);
    }
};

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list())
            return true;
    return false;
}

// GTK gives logical coordinates, while the reports use physical pixels: (10, 20) at scale 2
// becomes (20, 40).
PhysicalPosition physical(GtkWidget* widget, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(widget);
    return {x * scale, y * scale};
}

void finish_leave(FileDropState& state) {
    // GLib drops the source itself once the callback returns, so the id is only forgotten here.
    state.pending_leave = 0;
    if (state.stage == FileDropState::Stage::Inside)
        state.report({Phase::Leave, {}, {}});
    state.stage = FileDropState::Stage::Idle;
    state.paths.clear();
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& state = *static_cast<FileDropState*>(data);
    if (!offers_files(context))
        return FALSE;
    if (state.pending_leave) { // left and came back before the leave was reported
        g_source_remove(state.pending_leave);
        state.pending_leave = 0;
    }
    state.position = physical(widget, x, y);
    // Only the first motion asks for the paths. Motions before they arrive just update the
    // position, so if the pointer moves from (5, 5) to (8, 8) meanwhile, Enter reports (8, 8) at
    // scale 1.
    if (state.stage == FileDropState::Stage::Idle) {
        state.stage = FileDropState::Stage::AwaitingPaths;
        gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (state.stage == FileDropState::Stage::Inside) {
        state.report({Phase::Over, {}, state.position});
    }
    // Tells the drag's source that a copy would be accepted here; returning TRUE keeps the motion
    // from the web view's own handler.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                      guint, gpointer data) {
    auto& state = *static_cast<FileDropState*>(data);
    if (state.stage != FileDropState::Stage::AwaitingPaths)
        return; // a drag that the page handles
    // The web view did not ask for this data, so its own handler must not see it.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state.paths.clear();
    // URIs that do not name a local file are skipped, and a selection without URIs gives null.
    // Enter is reported even if no path is left.
    if (GStrvPtr uris{gtk_selection_data_get_uris(selection)})
        for (gchar** uri = uris.get(); *uri; ++uri)
            if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
                state.paths.emplace_back(path.get());
    state.stage = FileDropState::Stage::Inside;
    state.report({Phase::Enter, state.paths, state.position});
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto& state = *static_cast<FileDropState*>(data);
    if (state.stage == FileDropState::Stage::Idle || !offers_files(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // A drop is announced by a leave first; only a leave that no drop follows is reported.
    if (!state.pending_leave)
        state.pending_leave = g_idle_add(
            [](gpointer state_data) -> gboolean {
                // By the time the loop is idle, a drop or a new motion would have removed this
                // source, so the drag has really left.
                finish_leave(*static_cast<FileDropState*>(state_data));
                return G_SOURCE_REMOVE;
            },
            &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& state = *static_cast<FileDropState*>(data);
    if (state.stage == FileDropState::Stage::Idle || !offers_files(context))
        return FALSE;
    // Cancelling the waiting leave makes the listener get a Drop alone, not a Leave and then a
    // Drop.
    if (state.pending_leave) {
        g_source_remove(state.pending_leave);
        state.pending_leave = 0;
    }
    state.report({Phase::Drop, state.paths, physical(widget, x, y)});
    state.stage = FileDropState::Stage::Idle;
    state.paths.clear();
    // Reports success to the source; the FALSE tells it not to delete the original files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    return TRUE;
}

} // namespace

void intercept_file_drops(GtkWidget* webview, std::function<void(window_event::FileDrag)> report) {
    auto* state = new FileDropState;
    state->report = std::move(report);
    // The state lives as long as the web view; its handlers go with the web view.
    g_object_set_data_full(G_OBJECT(webview), "kovel-file-drop", state,
                           [](gpointer data) { delete static_cast<FileDropState*>(data); });
    g_signal_connect(webview, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_data_received), state);
    g_signal_connect(webview, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drop), state);
}

} // namespace kovel::shell::gtk
