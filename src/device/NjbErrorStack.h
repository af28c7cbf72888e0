#pragma once

#include <QString>

struct njb_struct;

// libnjb's error stack, read and kept within bounds. NjbErrorStack.cpp also takes the place of libnjb's own
// functions that add to the stack; the functions declared here bring those definitions into every program
// that links the device code.
namespace device {

// The text of the errors on the stack, each followed by ", ", emptying the stack; empty when there are none.
QString takeNjbErrors(njb_struct* njb);
bool njbErrorsPending(njb_struct* njb);
void clearNjbErrors(njb_struct* njb);

} // namespace device
