// libnjb's error stack: 16 slots, and a 17th entry is written through a pointer beyond them. A
// first-generation player that vanishes while libnjb waits for an upload's completion adds two entries per
// retry. libnjb adds its errors through the functions below, called through its PLT, so the program's
// definitions take the place of its own: each forwards to libnjb's function unless the stack is already full,
// where the entry is dropped.

#include "device/NjbErrorStack.h"

#include "device/LibraryHandles.h"
#include "device/LibraryRecords.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

struct NJBErrorStack {
    int index;
    int count;
    char** messages;
};
constexpr int kNJBErrorStackKept = 15;

bool njbErrorStackFull(njb_t* njb) {
    const auto* stack = njb ? static_cast<const NJBErrorStack*>(njb->error_stack) : nullptr;
    return !stack || stack->count >= kNJBErrorStackKept;
}

template <class F>
F libnjbOwn(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void njb_error_add(njb_t* njb, const char* sub, int code) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, int)>("njb_error_add");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, code);
}

void njb_error_add2(njb_t* njb, const char* sub, const char* prefix, int code) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, const char*, int)>("njb_error_add2");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, prefix, code);
}

void njb_error_add3(njb_t* njb, const char* sub, const char* prefix, const char* suffix, int code) {
    static const auto own =
        libnjbOwn<void (*)(njb_t*, const char*, const char*, const char*, int)>("njb_error_add3");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, prefix, suffix, code);
}

void njb_error_add_string(njb_t* njb, const char* sub, const char* error) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, const char*)>("njb_error_add_string");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, error);
}

} // extern "C"

namespace device {

QString takeNjbErrors(njb_t* njb) {
    QString text = u""_s;
    if (!njb)
        return text;
    NJB_Error_Reset_Geterror(njb);
    while (const char* entry = NJB_Error_Geterror(njb))
        text += fromLibraryText(entry) + u", "_s;
    njb_error_clear(njb);
    return text;
}

bool njbErrorsPending(njb_t* njb) {
    return njb && NJB_Error_Pending(njb);
}

void clearNjbErrors(njb_t* njb) {
    if (njb)
        njb_error_clear(njb);
}

} // namespace device
