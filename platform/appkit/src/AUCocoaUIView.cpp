// The editor-factory protocol's one out-of-line member, so its type lives in this library.
#include "AudioUnit/AUCocoaUIView.h"

AUCocoaUIBase::~AUCocoaUIBase() = default;
