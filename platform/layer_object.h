// layer_object.h - reference counting shared by the stand-in's objects.
#pragma once

#include "platform/d3d11.h"

// Implements Release for one of the layer's interfaces; starts with one reference.
template <class Interface>
class LayerObject : public Interface {
public:
    ULONG Release() override {
        if (--references == 0) {
            delete this;
            return 0;
        }
        return references;
    }
    void AddReference() { ++references; }

private:
    ULONG references = 1;
};
