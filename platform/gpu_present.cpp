// gpu_present.cpp - the window side of gpu.h: swap chain on the SDL window's
// surface, the blit of the back buffer into it, present, full screen.
//
// The swap chain is (re)made lazily by the next present: at the first one, after
// a size change, a full-screen switch, an out-of-date report, or when the sync
// interval asks for another present mode.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/gpu_internal.h"

namespace {

void destroy_swapchain_objects(Gpu* gpu, VkSwapchainKHR keep) {
    GpuSwapchain& s = gpu->swap;
    for (VkSemaphore sem : s.blitDone) vkDestroySemaphore(gpu->device, sem, nullptr);
    s.blitDone.clear();
    s.images.clear();
    if (s.swapchain && s.swapchain != keep) vkDestroySwapchainKHR(gpu->device, s.swapchain, nullptr);
    s.swapchain = VK_NULL_HANDLE;
}

VkPresentModeKHR choose_mode(Gpu* gpu, int syncInterval) {
    if (syncInterval != 0) return VK_PRESENT_MODE_FIFO_KHR;  // always available
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu->physical, gpu->surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu->physical, gpu->surface, &count, modes.data());
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR})
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return wanted;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// An 8-bit unorm format the blit can write; the blit converts channel order.
bool choose_format(Gpu* gpu, VkSurfaceFormatKHR& chosen) {
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu->physical, gpu->surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu->physical, gpu->surface, &count, formats.data());
    const auto blittable = [&](VkFormat f) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(gpu->physical, f, &props);
        return (props.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT) != 0;
    };
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
        for (const auto& f : formats)
            if (f.format == wanted && blittable(f.format)) return chosen = f, true;
    for (const auto& f : formats)
        if (blittable(f.format)) return chosen = f, true;
    return false;
}

// Returns false on a hard failure; an empty window (minimised) leaves no swap
// chain and is not a failure.
bool make_swapchain(Gpu* gpu, int syncInterval) {
    GpuSwapchain& s = gpu->swap;
    vkDeviceWaitIdle(gpu->device);
    VkSurfaceCapabilitiesKHR caps;
    VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu->physical, gpu->surface, &caps);
    if (r != VK_SUCCESS) {
        std::fprintf(stderr, "gpu: surface capabilities: %s\n", gpu_result_name(r));
        return false;
    }
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(gpu->window, &w, &h);
        extent.width = std::clamp(static_cast<uint32_t>(std::max(w, 0)), caps.minImageExtent.width,
                                  caps.maxImageExtent.width);
        extent.height = std::clamp(static_cast<uint32_t>(std::max(h, 0)),
                                   caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    VkSwapchainKHR old = s.swapchain;
    destroy_swapchain_objects(gpu, old);
    s.stale = false;
    if (extent.width == 0 || extent.height == 0) {
        if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
        return true;
    }
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        std::fprintf(stderr, "gpu: the window's swap chain cannot be a blit target\n");
        if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
        return false;
    }
    VkSurfaceFormatKHR format;
    if (!choose_format(gpu, format)) {
        std::fprintf(stderr, "gpu: the window offers no format the back buffer can be blitted to\n");
        if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
        return false;
    }
    uint32_t imageCount = caps.minImageCount + 1;
    if (caps.maxImageCount != 0) imageCount = std::min(imageCount, caps.maxImageCount);

    VkSwapchainCreateInfoKHR info{};

    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = gpu->surface;
    info.minImageCount = imageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    // The back buffer's alpha is not a window transparency.
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
        for (uint32_t bit = 1; bit <= VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; bit <<= 1)
            if (caps.supportedCompositeAlpha & bit) {
                info.compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(bit);
                break;
            }
    info.presentMode = choose_mode(gpu, syncInterval);
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    r = vkCreateSwapchainKHR(gpu->device, &info, nullptr, &s.swapchain);
    if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
    if (r != VK_SUCCESS) {
        s.swapchain = VK_NULL_HANDLE;
        std::fprintf(stderr, "gpu: vkCreateSwapchainKHR failed: %s\n", gpu_result_name(r));
        return false;
    }
    s.format = format.format;
    s.extent = extent;
    s.mode = info.presentMode;
    s.syncInterval = syncInterval;

    uint32_t count = 0;
    vkGetSwapchainImagesKHR(gpu->device, s.swapchain, &count, nullptr);
    s.images.resize(count);
    vkGetSwapchainImagesKHR(gpu->device, s.swapchain, &count, s.images.data());
    VkSemaphoreCreateInfo semInfo{};
    semInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    s.blitDone.resize(count, VK_NULL_HANDLE);
    for (auto& sem : s.blitDone)
        if (vkCreateSemaphore(gpu->device, &semInfo, nullptr, &sem) != VK_SUCCESS) {
            std::fprintf(stderr, "gpu: vkCreateSemaphore failed\n");
            return false;
        }
    return true;
}

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = srcAccess;
    b.dstAccessMask = dstAccess;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
}

// Blits the back buffer into swap-chain image `index` and leaves it ready to present.
bool blit_to(Gpu* gpu, uint32_t index) {
    GpuSwapchain& s = gpu->swap;
    VkImage target = s.images[index];
    if (!gpu_begin_commands(gpu)) return false;
    image_barrier(gpu->commands, target, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[1] = {gpu->width, gpu->height, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstOffsets[1] = {static_cast<int32_t>(s.extent.width),
                            static_cast<int32_t>(s.extent.height), 1};
    const bool sameSize = s.extent.width == static_cast<uint32_t>(gpu->width) &&
                          s.extent.height == static_cast<uint32_t>(gpu->height);
    const VkFilter filter = (!sameSize && gpu->blitLinear) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    vkCmdBlitImage(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
    image_barrier(gpu->commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    return gpu_submit_and_wait(gpu, s.acquired, VK_PIPELINE_STAGE_TRANSFER_BIT, s.blitDone[index]);
}

}  // namespace

bool gpu_present_init(Gpu* gpu, std::string& error) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (vkCreateSemaphore(gpu->device, &info, nullptr, &gpu->swap.acquired) != VK_SUCCESS)
        return error = "vkCreateSemaphore failed", false;
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(gpu->physical, VK_FORMAT_R8G8B8A8_UNORM, &props);
    if (!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT))
        return error = "the device cannot blit from an rgba8 image", false;
    gpu->swap.stale = true;
    return true;
}

void gpu_present_shutdown(Gpu* gpu) {
    destroy_swapchain_objects(gpu, VK_NULL_HANDLE);
    if (gpu->swap.acquired) vkDestroySemaphore(gpu->device, gpu->swap.acquired, nullptr);
    gpu->swap.acquired = VK_NULL_HANDLE;
}

bool gpu_present(Gpu* gpu, int syncInterval) {
    if (!gpu->window || !gpu->surface) return false;
    const int sync = syncInterval != 0 ? 1 : 0;
    GpuSwapchain& s = gpu->swap;

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.stale || !s.swapchain || s.syncInterval != sync) {
            if (!make_swapchain(gpu, sync)) return false;
            if (!s.swapchain) return true;  // window has no area: nothing to show
        }
        uint32_t index = 0;
        VkResult r = vkAcquireNextImageKHR(gpu->device, s.swapchain, UINT64_MAX, s.acquired,
                                           VK_NULL_HANDLE, &index);
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            s.stale = true;
            continue;
        }
        if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
            std::fprintf(stderr, "gpu: vkAcquireNextImageKHR failed: %s\n", gpu_result_name(r));
            return false;
        }
        if (r == VK_SUBOPTIMAL_KHR) s.stale = true;  // use this image, remake for the next
        if (!blit_to(gpu, index)) return false;

        VkPresentInfoKHR present{};

        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &s.blitDone[index];
        present.swapchainCount = 1;
        present.pSwapchains = &s.swapchain;
        present.pImageIndices = &index;
        r = vkQueuePresentKHR(gpu->queue, &present);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            s.stale = true;
            return true;
        }
        if (r != VK_SUCCESS) {
            std::fprintf(stderr, "gpu: vkQueuePresentKHR failed: %s\n", gpu_result_name(r));
            return false;
        }
        return true;
    }
    std::fprintf(stderr, "gpu: the swap chain stayed out of date after being remade\n");
    return false;
}

namespace {

// True on an X server that runs no window manager (a bare Xvfb, for one): there
// nobody acts on SDL's full-screen request, and the window must be moved and
// sized by hand.
bool x11_without_window_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                       &format, &count, &remaining, &data);
    const bool managed = data != nullptr && count == 1;
    if (data) XFree(data);
    return !managed;
}

}  // namespace

void gpu_set_fullscreen(Gpu* gpu, bool fullscreen) {
    if (!gpu->window) return;
    gpu->swap.stale = true;
    if (x11_without_window_manager(gpu->window)) {
        if (fullscreen == gpu->coversScreen) return;
        if (fullscreen) {
            SDL_GetWindowPosition(gpu->window, &gpu->windowedRect.x, &gpu->windowedRect.y);
            SDL_GetWindowSize(gpu->window, &gpu->windowedRect.w, &gpu->windowedRect.h);
            SDL_Rect screen;
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(gpu->window), &screen) != 0) {
                std::fprintf(stderr, "gpu: full screen switch failed: %s\n", SDL_GetError());
                return;
            }
            SDL_SetWindowPosition(gpu->window, screen.x, screen.y);
            SDL_SetWindowSize(gpu->window, screen.w, screen.h);
        } else {
            SDL_SetWindowPosition(gpu->window, gpu->windowedRect.x, gpu->windowedRect.y);
            SDL_SetWindowSize(gpu->window, gpu->windowedRect.w, gpu->windowedRect.h);
        }
        gpu->coversScreen = fullscreen;
        return;
    }
    if (SDL_SetWindowFullscreen(gpu->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        std::fprintf(stderr, "gpu: full screen switch failed: %s\n", SDL_GetError());
}
