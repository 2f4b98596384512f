// A GTK 3 window of text fields for the accessibility contract: GTK shows a field's
// placeholder over AT-SPI as its own attribute, where Qt only lends it to the description. It
// answers commands on its standard input, one a line, each with one line on its standard
// output:
//   value I     the text of field I
//   center I    the screen position of field I's centre, "x y" (top-left coordinates)
//   rect I      field I's frame on the screen, "x y width height" (top-left coordinates)
//   ping        answers "ok" once what the X server sent so far is taken in
//   quit
// Usage: nimbra_gtk_peer --name ID --class ID [FIELD...], each FIELD "line:PLACEHOLDER:TEXT"
// or "area:PLACEHOLDER:TEXT" (a text area shows no placeholder).

#include <gtk/gtk.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<GtkWidget*> fields;

std::string valueOf(std::size_t index)
{
    if (index >= fields.size())
        return {};
    if (GTK_IS_ENTRY(fields[index]))
        return gtk_entry_get_text(GTK_ENTRY(fields[index]));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(fields[index]));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
}

// The field's frame in screen coordinates: x, y, width, height.
std::vector<int> frameOf(std::size_t index)
{
    if (index >= fields.size())
        return {0, 0, 0, 0};
    GtkWidget* field = fields[index];
    GtkAllocation allocation;
    gtk_widget_get_allocation(field, &allocation);
    int x = 0;
    int y = 0;
    GtkWidget* top = gtk_widget_get_toplevel(field);
    gtk_widget_translate_coordinates(field, top, 0, 0, &x, &y);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    return {originX + x, originY + y, allocation.width, allocation.height};
}

// Takes in what the X server has sent so far (keys typed a moment ago).
void settle()
{
    for (int round = 0; round < 3; ++round) {
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending())
            gtk_main_iteration();
    }
}

gboolean commandArrived(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* raw = nullptr;
    if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL || !raw) {
        gtk_main_quit();
        return FALSE;
    }
    std::string line = raw;
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::size_t index = space == std::string::npos ? 0 : std::stoul("0" + line.substr(space + 1));
    settle();
    if (verb == "value") {
        std::cout << valueOf(index) << std::endl;
    } else if (verb == "center") {
        const auto frame = frameOf(index);
        std::cout << frame[0] + frame[2] / 2 << ' ' << frame[1] + frame[3] / 2 << std::endl;
    } else if (verb == "rect") {
        const auto frame = frameOf(index);
        std::cout << frame[0] << ' ' << frame[1] << ' ' << frame[2] << ' ' << frame[3] << std::endl;
    } else if (verb == "ping") {
        std::cout << "ok" << std::endl;
    } else if (verb == "quit") {
        std::cout << "ok" << std::endl;
        gtk_main_quit();
    } else {
        std::cout << "?" << std::endl;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);  // takes "--name ID --class ID", which become the window class
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), g_get_prgname());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    for (int i = 1; i < argc; ++i) {
        const std::string field = argv[i];
        const auto kindEnd = field.find(':');
        const auto placeholderEnd = field.find(':', kindEnd + 1);
        if (kindEnd == std::string::npos || placeholderEnd == std::string::npos)
            continue;
        const std::string placeholder = field.substr(kindEnd + 1, placeholderEnd - kindEnd - 1);
        const std::string text = field.substr(placeholderEnd + 1);
        GtkWidget* widget = nullptr;
        if (field.starts_with("area:")) {
            widget = gtk_text_view_new();
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), text.c_str(), -1);
            gtk_widget_set_size_request(widget, -1, 60);
        } else {
            widget = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
            if (!placeholder.empty())
                gtk_entry_set_placeholder_text(GTK_ENTRY(widget), placeholder.c_str());
        }
        fields.push_back(widget);
        gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 60 + 50 * int(fields.size()));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), commandArrived, nullptr);
    std::cout << "ready" << std::endl;
    gtk_main();
    return 0;
}
