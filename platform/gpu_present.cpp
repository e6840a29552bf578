// gpu_present.cpp - the window side of gpu.h: swap chain on the SDL window's
// surface, the blit of the back buffer into it, present.
//
// The first swap chain is made with the device, so a window whose surface
// offers nothing the back buffer can be blitted to fails device creation. A new
// one is made by the next present after the window changed size, after an
// out-of-date report, or when the sync interval asks for another present mode.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>

#include "platform/gpu_internal.h"

namespace {

bool MakeSemaphore(Gpu* gpu, VkSemaphore& semaphore, std::string& error) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    const VkResult r = vkCreateSemaphore(gpu->device, &info, nullptr, &semaphore);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateSemaphore", r), false;
    return true;
}

// A semaphore left signalled, or in an unknown state after a failure, cannot be
// signalled again: once the device is idle it is swapped for a fresh one.
bool ReplaceSemaphore(Gpu* gpu, VkSemaphore& semaphore, std::string& error) {
    const VkResult r = vkDeviceWaitIdle(gpu->device);
    if (r != VK_SUCCESS) return error = GpuFailed("vkDeviceWaitIdle", r), false;  // the old one stays
    vkDestroySemaphore(gpu->device, semaphore, nullptr);
    semaphore = VK_NULL_HANDLE;
    return MakeSemaphore(gpu, semaphore, error);
}

VkPresentModeKHR ChooseMode(Gpu* gpu, int syncInterval) {
    if (syncInterval != 0) return VK_PRESENT_MODE_FIFO_KHR;  // always available
    uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(gpu->physical, gpu->surface, &count, nullptr) != VK_SUCCESS)
        return VK_PRESENT_MODE_FIFO_KHR;
    std::vector<VkPresentModeKHR> modes(count);
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(gpu->physical, gpu->surface, &count, modes.data()) != VK_SUCCESS)
        return VK_PRESENT_MODE_FIFO_KHR;
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR})
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return wanted;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// An 8-bit unorm format the blit can write; the blit converts channel order.
bool ChooseFormat(Gpu* gpu, VkSurfaceFormatKHR& chosen, std::string& error) {
    uint32_t count = 0;
    VkResult r = vkGetPhysicalDeviceSurfaceFormatsKHR(gpu->physical, gpu->surface, &count, nullptr);
    if (r != VK_SUCCESS) return error = GpuFailed("vkGetPhysicalDeviceSurfaceFormatsKHR", r), false;
    std::vector<VkSurfaceFormatKHR> formats(count);
    r = vkGetPhysicalDeviceSurfaceFormatsKHR(gpu->physical, gpu->surface, &count, formats.data());
    if (r != VK_SUCCESS) return error = GpuFailed("vkGetPhysicalDeviceSurfaceFormatsKHR", r), false;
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
    return error = "the window offers no pixel format the back buffer can be copied to (" +
                   std::to_string(count) + " offered; an 8- or 16-bit screen?)",
           false;
}

// Makes the swap chain for the window's present size. A window with no area
// leaves none and is not a failure.
bool MakeSwapchain(Gpu* gpu, int syncInterval, std::string& error) {
    GpuSwapchain& s = gpu->swap;
    VkSurfaceCapabilitiesKHR caps;
    VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu->physical, gpu->surface, &caps);
    if (r != VK_SUCCESS) return error = GpuFailed("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r), false;
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(gpu->window, &w, &h);
        extent.width = std::clamp(static_cast<uint32_t>(std::max(w, 0)), caps.minImageExtent.width,
                                  caps.maxImageExtent.width);
        extent.height = std::clamp(static_cast<uint32_t>(std::max(h, 0)), caps.minImageExtent.height,
                                   caps.maxImageExtent.height);
    }
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        return error = "the window's swap chain cannot be a copy target", false;
    VkSurfaceFormatKHR format;
    if (!ChooseFormat(gpu, format, error)) return false;

    SDL_Vulkan_GetDrawableSize(gpu->window, &s.windowWidth, &s.windowHeight);
    // The old chain is retired by the new one; presents still queued on it keep
    // their semaphores, which stay alive (see GpuSwapchain).
    r = vkDeviceWaitIdle(gpu->device);
    if (r != VK_SUCCESS) return error = GpuFailed("vkDeviceWaitIdle", r), false;
    const VkSwapchainKHR old = s.swapchain;
    s.swapchain = VK_NULL_HANDLE;
    s.images.clear();
    s.outOfDate = false;
    s.extent = extent;
    s.syncInterval = syncInterval;
    if (extent.width == 0 || extent.height == 0) {
        if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
        return true;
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
    info.presentMode = ChooseMode(gpu, syncInterval);
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    r = vkCreateSwapchainKHR(gpu->device, &info, nullptr, &s.swapchain);
    if (old) vkDestroySwapchainKHR(gpu->device, old, nullptr);
    if (r != VK_SUCCESS) {
        s.swapchain = VK_NULL_HANDLE;
        return error = GpuFailed("vkCreateSwapchainKHR", r), false;
    }
    s.format = format.format;

    uint32_t count = 0;
    r = vkGetSwapchainImagesKHR(gpu->device, s.swapchain, &count, nullptr);
    if (r != VK_SUCCESS) return error = GpuFailed("vkGetSwapchainImagesKHR", r), false;
    s.images.resize(count);
    r = vkGetSwapchainImagesKHR(gpu->device, s.swapchain, &count, s.images.data());
    if (r != VK_SUCCESS) {
        s.images.clear();
        return error = GpuFailed("vkGetSwapchainImagesKHR", r), false;
    }
    while (s.blitDone.size() < count) {
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (!MakeSemaphore(gpu, semaphore, error)) return false;
        s.blitDone.push_back(semaphore);
    }
    return true;
}

void ImageBarrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
                  VkAccessFlags dstAccess) {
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
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
}

// The largest rectangle of the back buffer's shape that fits the target,
// centred in it: the picture scaled with its aspect ratio kept.
VkOffset3D FitCorners(uint32_t width, uint32_t height, VkExtent2D target, VkOffset3D& end) {
    const uint64_t w = width, h = height, W = target.width, H = target.height;
    uint64_t fitW = W, fitH = H;
    if (W * h > H * w) {
        fitW = std::max<uint64_t>(1, (w * H + h / 2) / h);  // bars left and right
    } else {
        fitH = std::max<uint64_t>(1, (h * W + w / 2) / w);  // bars above and below
    }
    const VkOffset3D start = {static_cast<int32_t>((W - fitW) / 2), static_cast<int32_t>((H - fitH) / 2), 0};
    end = {start.x + static_cast<int32_t>(fitW), start.y + static_cast<int32_t>(fitH), 1};
    return start;
}

// Blits the back buffer into swap-chain image `index` and leaves it ready to
// present.
bool BlitTo(Gpu* gpu, uint32_t index, std::string& error) {
    GpuSwapchain& s = gpu->swap;
    VkImage target = s.images[index];
    if (!GpuBeginCommands(gpu, error)) return false;
    ImageBarrier(gpu->commands, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                 VK_ACCESS_TRANSFER_WRITE_BIT);
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[1] = {gpu->width, gpu->height, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstOffsets[0] = FitCorners(static_cast<uint32_t>(gpu->width), static_cast<uint32_t>(gpu->height),
                                      s.extent, region.dstOffsets[1]);
    const bool fills = region.dstOffsets[0].x == 0 && region.dstOffsets[0].y == 0 &&
                       region.dstOffsets[1].x == static_cast<int32_t>(s.extent.width) &&
                       region.dstOffsets[1].y == static_cast<int32_t>(s.extent.height);
    if (!fills) {
        const VkClearColorValue black{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(gpu->commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        ImageBarrier(gpu->commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    }
    const bool sameSize = region.dstOffsets[1].x - region.dstOffsets[0].x == gpu->width &&
                          region.dstOffsets[1].y - region.dstOffsets[0].y == gpu->height;
    const VkFilter filter = (!sameSize && gpu->blitLinear) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    vkCmdBlitImage(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL, target,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
    ImageBarrier(gpu->commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                 VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    return GpuSubmitAndWait(gpu, s.acquired, VK_PIPELINE_STAGE_TRANSFER_BIT, s.blitDone[index], error);
}

// After a failed blit the acquired image is given up (the swap chain is made
// anew), and neither semaphore can be signalled again as it is: the acquire's
// signal was never waited on, or the blit's was left for a present that will
// not come.
void RecoverFromFailedBlit(Gpu* gpu, uint32_t index) {
    GpuSwapchain& s = gpu->swap;
    std::string ignored;
    ReplaceSemaphore(gpu, s.acquired, ignored);
    ReplaceSemaphore(gpu, s.blitDone[index], ignored);
    s.outOfDate = true;
}

bool WindowChangedSize(Gpu* gpu) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(gpu->window, &w, &h);
    return w != gpu->swap.windowWidth || h != gpu->swap.windowHeight;
}

}  // namespace

bool GpuPresentInit(Gpu* gpu, std::string& error) {
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(gpu->physical, VK_FORMAT_R8G8B8A8_UNORM, &props);
    if (!(props.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT))
        return error = "the device cannot copy from an rgba8 image", false;
    if (!MakeSemaphore(gpu, gpu->swap.acquired, error)) return false;
    return MakeSwapchain(gpu, 0, error);
}

void GpuPresentShutdown(Gpu* gpu) {
    GpuSwapchain& s = gpu->swap;
    if (s.swapchain) vkDestroySwapchainKHR(gpu->device, s.swapchain, nullptr);
    for (VkSemaphore semaphore : s.blitDone) vkDestroySemaphore(gpu->device, semaphore, nullptr);
    if (s.acquired) vkDestroySemaphore(gpu->device, s.acquired, nullptr);
    s = GpuSwapchain{};
}

bool GpuPresent(Gpu* gpu, int syncInterval, std::string& error) {
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);
    if (!gpu->window || !gpu->surface) return error = "a device without a window cannot present", false;
    const int sync = syncInterval != 0 ? 1 : 0;
    GpuSwapchain& s = gpu->swap;

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.outOfDate || !s.swapchain || s.syncInterval != sync || WindowChangedSize(gpu)) {
            if (!MakeSwapchain(gpu, sync, error)) return false;
            if (!s.swapchain) return true;  // the window has no area: nothing to show
        }
        uint32_t index = 0;
        VkResult r = vkAcquireNextImageKHR(gpu->device, s.swapchain, UINT64_MAX, s.acquired, VK_NULL_HANDLE, &index);
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            s.outOfDate = true;
            continue;
        }
        if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return error = GpuFailed("vkAcquireNextImageKHR", r), false;
        if (r == VK_SUBOPTIMAL_KHR) s.outOfDate = true;  // use this image, remake for the next
        if (!BlitTo(gpu, index, error)) {
            RecoverFromFailedBlit(gpu, index);
            return false;
        }

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &s.blitDone[index];
        present.swapchainCount = 1;
        present.pSwapchains = &s.swapchain;
        present.pImageIndices = &index;
        r = vkQueuePresentKHR(gpu->queue, &present);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            s.outOfDate = true;
            return true;
        }
        if (r != VK_SUCCESS) return error = GpuFailed("vkQueuePresentKHR", r), false;
        return true;
    }
    return error = "the swap chain stayed out of date after being made anew", false;
}
