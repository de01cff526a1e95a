/*
 * Reads calendar events from evolution-data-server without linking to it: the Library struct opens
 * GLib, GObject, the data server, the calendar client and libical-glib with dlopen at the first
 * read, and binds by name each function it calls. The same struct keeps the one source registry,
 * and its mutex serialises every read. events loads once, makes the registry when there is none,
 * then for each enabled and selected calendar connects a client and has it call back once per
 * occurrence inside the window, appending a CalendarEvent each time. A failed load or a missing
 * registry sets m_absent, which authorization and requestFullAccess report.
 */
#include "platform/EdsCalendarSource.h"

#include <cstdint>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <type_traits>

namespace corvelle
{
namespace
{

// The few GLib and evolution-data-server types the source touches, as the libraries lay them
// out; everything else stays opaque. Declared here so that building needs none of their headers.
using gboolean = int;
using gpointer = void*;
// Walked through next in events; data holds one listed source.
struct GList
{
    gpointer data;
    GList* next;
    GList* prev;
};
struct GError
{
    std::uint32_t domain;
    int code;
    char* message;
};
using InstanceCallback = gboolean (*)(void* component, void* start, void* end, gpointer data, void*, GError**);

constexpr int kEventsSourceType = 0; // E_CAL_CLIENT_SOURCE_TYPE_EVENTS
// Passed to connect as the number of seconds to wait for each calendar's client.
constexpr unsigned kConnectSeconds = 10;
// Used both to list the enabled sources and to fetch each source's calendar extension.
const char* const kCalendarExtension = "Calendar";

} // namespace

struct EdsCalendarSource::Library
{
    void* glib = nullptr;
    void* gobject = nullptr;
    void* server = nullptr;
    void* ecal = nullptr;
    void* ical = nullptr;

    // Each pointer stays null until load binds it to the symbol of the same role.
    void (*objectUnref)(gpointer) = nullptr;
    void (*listFree)(GList*) = nullptr;
    void (*free)(gpointer) = nullptr;
    void (*errorFree)(GError*) = nullptr;
    void* (*registryNew)(void*, GError**) = nullptr;
    GList* (*listEnabled)(void*, const char*) = nullptr;
    void* (*extension)(void*, const char*) = nullptr;
    gboolean (*selected)(void*) = nullptr;
    char* (*colour)(void*) = nullptr;
    void* (*connect)(void*, int, unsigned, void*, GError**) = nullptr;
    void (*instances)(void*, std::time_t, std::time_t, void*, InstanceCallback, gpointer) = nullptr;
    const char* (*summary)(void*) = nullptr;
    gboolean (*isDate)(const void*) = nullptr;
    void* (*timezone)(const void*) = nullptr;
    std::time_t (*asTime)(const void*, const void*) = nullptr;
    void (*date)(const void*, int*, int*, int*) = nullptr;
    void (*time)(const void*, int*, int*, int*) = nullptr;

    /// The registry of calendars, made once: it follows the store's changes by itself.
    std::mutex mutex;
    // load runs at most once: a failure is remembered and never retried, so every later read comes
    // back empty.
    bool tried = false;
    bool loaded = false;
    void* registry = nullptr;

    // True only when all five libraries open and every symbol is found. RTLD_LOCAL keeps their
    // symbols from serving lookups for other libraries.
    bool load()
    {
        const auto open = [](const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); };
        glib = open("libglib-2.0.so.0");
        gobject = open("libgobject-2.0.so.0");
        server = open("libedataserver-1.2.so.27");
        ecal = open("libecal-2.0.so.2");
        ical = open("libical-glib.so.3");
        if (!glib || !gobject || !server || !ecal || !ical)
            return false;
        bool all = true;
        // Casts dlsym's result to the pointer's own type through decltype. A missing name makes
        // all false, but binding goes on for the names that remain.
        const auto bind = [&all](void* library, auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function != nullptr;
        };
        bind(gobject, objectUnref, "g_object_unref");
        bind(glib, listFree, "g_list_free");
        bind(glib, free, "g_free");
        bind(glib, errorFree, "g_error_free");
        bind(server, registryNew, "e_source_registry_new_sync");
        bind(server, listEnabled, "e_source_registry_list_enabled");
        bind(server, extension, "e_source_get_extension");
        bind(server, selected, "e_source_selectable_get_selected");
        bind(server, colour, "e_source_selectable_dup_color");
        bind(ecal, connect, "e_cal_client_connect_sync");
        bind(ecal, instances, "e_cal_client_generate_instances_sync");
        bind(ical, summary, "i_cal_component_get_summary");
        bind(ical, isDate, "i_cal_time_is_date");
        bind(ical, timezone, "i_cal_time_get_timezone");
        bind(ical, asTime, "i_cal_time_as_timet_with_zone");
        bind(ical, date, "i_cal_time_get_date");
        bind(ical, time, "i_cal_time_get_time");
        return all;
    }

    ~Library()
    {
        // Drops the one registry reference, if one was ever made.
        if (registry && objectUnref)
            objectUnref(registry);
        // The libraries stay loaded: GLib's types cannot be unregistered.
    }

    // Errors are only freed, never read: a failed call is judged by its null result.
    void forget(GError* error) const
    {
        if (error)
            errorFree(error);
    }

    /// Seconds since 1970 of an occurrence's time: in its own zone when it has one; a date, or a
    /// time without a zone, is that wall-clock time here.
    double seconds(const void* when) const
    {
        // A zoned date-time is converted in its own zone. Anything else is rebuilt field by field:
        // year Y becomes tm_year Y − 1900, and months 1 to 12 become 0 to 11.
        const void* zone = timezone(when);
        if (zone && !isDate(when))
            return static_cast<double>(asTime(when, zone));
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        date(when, &year, &month, &day);
        // A date leaves hour, minute and second at zero, so it counts from local midnight.
        if (!isDate(when))
            time(when, &hour, &minute, &second);
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // −1 lets mktime decide whether daylight saving applies on that day.
        local.tm_isdst = -1;
        return static_cast<double>(std::mktime(&local));
    }
};

namespace
{

// What the callback needs for one calendar, handed to it as the opaque data pointer.
struct Collecting
{
    const EdsCalendarSource::Library* library;
    std::string colour;
    std::vector<CalendarEvent>* events;
};

} // namespace

EdsCalendarSource::EdsCalendarSource()
    : m_library(std::make_unique<Library>())
{
}

EdsCalendarSource::~EdsCalendarSource() = default;

CalendarSource::Authorization EdsCalendarSource::authorization() const
{
    return m_absent ? Authorization::unavailable : Authorization::fullAccess;
}

void EdsCalendarSource::requestFullAccess(Grant done)
{
    if (done)
        done(!m_absent);
}

std::vector<CalendarEvent> EdsCalendarSource::events(double start, double end) const
{
    std::vector<CalendarEvent> found;
    Library& lib = *m_library;
    // Held for the whole read: the lazy load, the registry and the library's state are shared by
    // every caller.
    std::lock_guard lock(lib.mutex);
    // Loading the libraries and reaching the store's services both wait; both happen here, on
    // the reading thread, the first time.
    if (!lib.tried) {
        lib.tried = true;
        lib.loaded = lib.load();
    }
    if (!lib.loaded) {
        m_absent = true;
        return found;
    }
    // A registry that could not be made stays null, so the next read asks again and clears
    // m_absent if it then succeeds.
    if (!lib.registry) {
        GError* error = nullptr;
        lib.registry = lib.registryNew(nullptr, &error);
        lib.forget(error);
        // No registry service answers: the store is not installed (or not running) here.
        m_absent = lib.registry == nullptr;
        if (!lib.registry)
            return found;
    }
    GList* sources = lib.listEnabled(lib.registry, kCalendarExtension);
    for (GList* item = sources; item; item = item->next) {
        void* source = item->data;
        void* calendar = lib.extension(source, kCalendarExtension);
        // A calendar switched off in the user's calendar application shows nothing there either.
        if (!calendar || !lib.selected(calendar))
            continue;
        Collecting collecting{&lib, {}, &found};
        // The colour string is a copy owned here: copied into collecting, then freed.
        if (char* colour = lib.colour(calendar)) {
            collecting.colour = colour;
            lib.free(colour);
        }
        GError* error = nullptr;
        void* client = lib.connect(source, kEventsSourceType, kConnectSeconds, nullptr, &error);
        lib.forget(error);
        // A calendar whose client does not connect within the wait is skipped; the others are
        // still read.
        if (!client)
            continue;
        // Captures nothing, so it converts to the plain function pointer the C library expects.
        const InstanceCallback collect = [](void* component, void* from, void* to, gpointer data, void*, GError**) {
            auto* into = static_cast<Collecting*>(data);
            const auto& library = *into->library;
            CalendarEvent event;
            const char* title = library.summary(component);
            event.title = title ? title : "";
            event.start = library.seconds(from);
            event.end = library.seconds(to);
            // An occurrence counts as all day when its start is a date without a time.
            event.allDay = library.isDate(from) != 0;
            event.calendarColour = into->colour;
            into->events->push_back(std::move(event));
            return gboolean(1);
        };
        // The window is truncated to whole seconds; occurrences are appended to found in the
        // store's order.
        lib.instances(
            client, static_cast<std::time_t>(start), static_cast<std::time_t>(end), nullptr, collect, &collecting);
        lib.objectUnref(client);
    }
    // Each listed source is unreferenced only after the loop, then the list itself is freed.
    for (GList* item = sources; item; item = item->next)
        lib.objectUnref(item->data);
    lib.listFree(sources);
    return found;
}

} // namespace corvelle
