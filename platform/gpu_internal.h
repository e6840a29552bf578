// gpu_internal.h - the Gpu record shared by gpu.cpp (device, compute, read-back)
// and gpu_present.cpp (surface, swap chain, present). Not part of the public API.
#pragma once

#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "platform/gpu.h"

struct GpuBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

struct GpuSwapchain {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent = {0, 0};
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    int syncInterval = -1;  // the interval the swap chain was made for
    std::vector<VkImage> images;
    std::vector<VkSemaphore> blitDone;  // one per image: present waits on it
    VkSemaphore acquired = VK_NULL_HANDLE;
    bool stale = false;                 // window resized or full screen toggled
};

struct Gpu {
    int width = 0;
    int height = 0;
    SDL_Window* window = nullptr;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;

    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;

    GpuImage backBuffer;   // rgba8, always in GENERAL layout
    GpuBuffer constants;   // 32 bytes, host visible
    GpuBuffer readBack;    // width * height * 4, made on first read-back

    // Pipelines are warmed up against an image of their own, so creating one
    // never touches the back buffer. It has the back buffer's size because the
    // CPU driver's compiled code depends on the image size (power of two or not).
    GpuImage warmImage;
    GpuBuffer warmConstants;

    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorSet warmSet = VK_NULL_HANDLE;
    std::vector<VkPipeline> pipelines;

    VkSurfaceKHR surface = VK_NULL_HANDLE;
    GpuSwapchain swap;
    bool blitLinear = false;
    // Full screen by hand where no window manager runs: the window's old place.
    bool coversScreen = false;
    struct {
        int x, y, w, h;
    } windowedRect = {0, 0, 0, 0};
};

// "vkQueueSubmit failed: VK_ERROR_DEVICE_LOST" style text for a result code.
const char* gpu_result_name(VkResult result);

// Records nothing itself: begins the one command buffer after waiting for the previous use.
bool gpu_begin_commands(Gpu* gpu);
// Ends, submits (with optional semaphores) and waits for the command buffer.
bool gpu_submit_and_wait(Gpu* gpu, VkSemaphore wait, VkPipelineStageFlags waitStage,
                         VkSemaphore signal);

// Swap-chain side, in gpu_present.cpp.
bool gpu_present_init(Gpu* gpu, std::string& error);
void gpu_present_shutdown(Gpu* gpu);
