// platform_api.h - the one place where the host's Windows, Direct3D 11, D3DX11
// and wave-out declarations are chosen.
//
// On Windows they are the real headers (and, for the one D3DX11 call, our own
// declaration of it, since mingw-w64 has no D3DX11 headers); everywhere else
// they are the stand-in layer's, whose types follow the real ones.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these need its types.
#include <d3d11.h>
#include <mmreg.h>
#include <mmsystem.h>

#include "host/d3dx11_windows.h"
#else
#include "platform/d3d11.h"
#include "platform/d3dx11.h"
#include "platform/mmsystem.h"
#include "platform/win32.h"
#endif
