// MessageBox as a GTK message dialog, run inside the suite's own message loop so that the
// program's windows keep painting and timers keep running while it is open.
#include "platform/ui/native_window.h"

#include "platform/ui/ui_internal.h"

#include <gtk/gtk.h>

namespace platform {

using namespace ui_detail;

namespace {

struct Answer {
  int id = 0;
  bool done = false;
};

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (!EnsureUi()) return 0;
  GtkMessageType kind = GTK_MESSAGE_OTHER;
  switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
    default: break;
  }
  const UINT buttons = type & 0x0F;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", text ? text : "");
  gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
  if (buttons == MB_YESNO) {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_No", IDNO, "_Yes", IDYES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDYES);
  } else if (buttons == MB_OKCANCEL) {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", IDCANCEL, "_OK", IDOK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
  } else {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_OK", IDOK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), IDOK);
  }
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_realize(dialog);
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  std::shared_ptr<NativeWindow> owner_native = top ? NativeOf(top) : nullptr;
  if (owner_native) gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner_native->gdk);

  Answer answer;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                     auto* a = static_cast<Answer*>(data);
                     a->id = response;
                     a->done = true;
                     // GetMessage waits for our queue: a message lets the loop see the answer.
                     PostMessage(nullptr, WM_NULL, 0, 0);
                   }),
                   &answer);
  // Escape or the close button deletes the window: the dialog's own handler has answered by then
  // (GTK_RESPONSE_DELETE_EVENT); stopping here keeps the toolkit from destroying a widget that
  // is destroyed by us, after the loop.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  // Without a window manager nobody gives the new window the keyboard: take it once it is
  // on the screen (asking before that fails on the server).
  g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
                     return FALSE;
                   }),
                   nullptr);
  const ModalDialogResult result = RunModalDialog(dialog, top, answer.done);
  gtk_widget_destroy(dialog);
  EndModalDialog(top, result);
  if (!answer.done || answer.id == GTK_RESPONSE_DELETE_EVENT || answer.id < 0)
    return buttons == MB_YESNO ? IDNO : buttons == MB_OK ? IDOK : IDCANCEL;
  return answer.id;
}

namespace ui_detail {

ModalDialogResult RunModalDialog(GtkWidget* dialog, HWND top, const bool& done) {
  const bool owner_was_enabled = top && IsWindowEnabled(top);
  if (owner_was_enabled) EnableWindow(top, FALSE);
  gtk_window_present(GTK_WINDOW(dialog));
  ModalDialogResult result;
  MSG msg;
  while (!done) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      result.quit = true;
      result.quit_code = static_cast<int>(msg.wParam);
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (owner_was_enabled) EnableWindow(top, TRUE);
  return result;
}

void EndModalDialog(HWND top, const ModalDialogResult& result) {
  if (top && IsWindow(top)) SetActiveWindow(top);
  if (result.quit) PostQuitMessage(result.quit_code);
}

}  // namespace ui_detail

}  // namespace platform
