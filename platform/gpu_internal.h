// gpu_internal.h - the Gpu record shared by gpu.cpp (device, compute, read-back)
// and gpu_present.cpp (surface, swap chain, present). Not part of the public API.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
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
    int syncInterval = -1;  // the interval the swap chain was made for
    int windowWidth = -1;   // the window's drawable size it was made at, as SDL
    int windowHeight = -1;  // reports it (the surface's own size may differ)
    std::vector<VkImage> images;
    // One per image: signalled by the blit, waited on by the present. They
    // outlive the swap chain they were made for, since a present of the old
    // chain may still wait on one; a new chain reuses them and adds what it needs.
    std::vector<VkSemaphore> blitDone;
    VkSemaphore acquired = VK_NULL_HANDLE;  // signalled by the acquire, waited on by the blit
    bool outOfDate = false;                 // the surface asked for a new swap chain
};

struct Gpu {
    int width = 0;
    int height = 0;
    SDL_Window* window = nullptr;
    void (*whileWaiting)() = nullptr;
    std::thread::id owner;  // the thread that made the device: the only one whileWaiting runs on
    bool (*abandonWait)() = nullptr;
    std::atomic<bool> abandoned{false};  // a wait was given up: the device may still be at work

    // Pipelines may be made on another thread while frames are drawn: the one
    // command buffer, its fence, the queue and the pipeline list are used by one
    // call at a time.
    std::mutex commandsInUse;

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    std::atomic<uint32_t> validationMessages{0};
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
    GpuBuffer constants;   // the constant block, GPU_CONSTANT_BYTES, host visible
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
};

// "vkQueueSubmit failed: VK_ERROR_DEVICE_LOST" style text for a call's result.
std::string GpuFailed(const char* call, VkResult result);

// Begins the one command buffer (the previous use has been waited for); fails
// once a wait was abandoned.
bool GpuBeginCommands(Gpu* gpu, std::string& error);
// Ends and submits the command buffer, with optional semaphores, and waits for
// it, calling the desc's whileWaiting and abandonWait now and then.
bool GpuSubmitAndWait(Gpu* gpu, VkSemaphore wait, VkPipelineStageFlags waitStage, VkSemaphore signal,
                      std::string& error);

// Swap-chain side, in gpu_present.cpp.
bool GpuPresentInit(Gpu* gpu, std::string& error);
void GpuPresentShutdown(Gpu* gpu);
