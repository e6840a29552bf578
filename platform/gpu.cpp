// gpu.cpp - device, back buffer, constant buffer, compute pipelines, dispatch,
// clear and read-back. The swap chain lives in gpu_present.cpp.
//
// Every command buffer is submitted and waited for before the call returns, so
// the host may rewrite the constant buffer at any time between calls and the
// back buffer never needs more than one layout (GENERAL).
#include "platform/gpu.h"

#include <SDL2/SDL_vulkan.h>

#include <cstdio>
#include <cstring>

#include "platform/gpu_internal.h"

namespace {

constexpr VkFormat kBackBufferFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkDeviceSize kConstantBytes = 32;
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

std::string failed(const char* call, VkResult result) {
    return std::string(call) + " failed: " + gpu_result_name(result);
}

bool find_memory_type(const Gpu* gpu, uint32_t typeBits, VkMemoryPropertyFlags wanted,
                      uint32_t& index) {
    for (uint32_t i = 0; i < gpu->memoryProperties.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) &&
            (gpu->memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            index = i;
            return true;
        }
    return false;
}

bool make_buffer(Gpu* gpu, VkDeviceSize size, VkBufferUsageFlags usage, GpuBuffer& out,
                 std::string& error) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(gpu->device, &info, nullptr, &out.buffer);
    if (r != VK_SUCCESS) return error = failed("vkCreateBuffer", r), false;
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(gpu->device, out.buffer, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    // Coherent memory needs no flushes; cached memory reads back faster.
    const VkMemoryPropertyFlags visible =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    if (!find_memory_type(gpu, needs.memoryTypeBits, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                          alloc.memoryTypeIndex) &&
        !find_memory_type(gpu, needs.memoryTypeBits, visible, alloc.memoryTypeIndex))
        return error = "no host-visible coherent memory for a buffer", false;
    r = vkAllocateMemory(gpu->device, &alloc, nullptr, &out.memory);
    if (r != VK_SUCCESS) return error = failed("vkAllocateMemory", r), false;
    vkBindBufferMemory(gpu->device, out.buffer, out.memory, 0);
    r = vkMapMemory(gpu->device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
    if (r != VK_SUCCESS) return error = failed("vkMapMemory", r), false;
    std::memset(out.mapped, 0, static_cast<size_t>(size));
    out.size = size;
    return true;
}

void free_buffer(Gpu* gpu, GpuBuffer& b) {
    if (b.buffer) vkDestroyBuffer(gpu->device, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(gpu->device, b.memory, nullptr);
    b = GpuBuffer{};
}

bool make_image(Gpu* gpu, uint32_t width, uint32_t height, GpuImage& out, std::string& error) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = kBackBufferFormat;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(gpu->device, &info, nullptr, &out.image);
    if (r != VK_SUCCESS) return error = failed("vkCreateImage", r), false;
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(gpu->device, out.image, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    if (!find_memory_type(gpu, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                          alloc.memoryTypeIndex) &&
        !find_memory_type(gpu, needs.memoryTypeBits, 0, alloc.memoryTypeIndex))
        return error = "no memory type for the back buffer", false;
    r = vkAllocateMemory(gpu->device, &alloc, nullptr, &out.memory);
    if (r != VK_SUCCESS) return error = failed("vkAllocateMemory (image)", r), false;
    vkBindImageMemory(gpu->device, out.image, out.memory, 0);

    VkImageViewCreateInfo view{};

    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = kBackBufferFormat;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = vkCreateImageView(gpu->device, &view, nullptr, &out.view);
    if (r != VK_SUCCESS) return error = failed("vkCreateImageView", r), false;
    return true;
}

void free_image(Gpu* gpu, GpuImage& image) {
    if (image.view) vkDestroyImageView(gpu->device, image.view, nullptr);
    if (image.image) vkDestroyImage(gpu->device, image.image, nullptr);
    if (image.memory) vkFreeMemory(gpu->device, image.memory, nullptr);
    image = GpuImage{};
}

// Makes every earlier write (shader, transfer) visible to every later access.
void full_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                            VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
                            VK_ACCESS_UNIFORM_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         0, 1, &barrier, 0, nullptr, 0, nullptr);
}

bool has_layer(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0) return true;
    return false;
}

bool make_instance(Gpu* gpu, bool validation, std::string& error) {
    std::vector<const char*> extensions;
    if (gpu->window) {
        unsigned int count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(gpu->window, &count, nullptr))
            return error = std::string("SDL_Vulkan_GetInstanceExtensions failed: ") + SDL_GetError(),
                   false;
        extensions.resize(count);
        SDL_Vulkan_GetInstanceExtensions(gpu->window, &count, extensions.data());
    }
    std::vector<const char*> layers;
    // The layer is a development aid: where it is not installed, run without it.
    if (validation && has_layer(kValidationLayer)) layers.push_back(kValidationLayer);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "intro";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    const VkResult r = vkCreateInstance(&info, nullptr, &gpu->instance);
    if (r != VK_SUCCESS) return error = failed("vkCreateInstance", r), false;
    return true;
}

int device_type_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
        default: return 0;
    }
}

bool has_device_extension(VkPhysicalDevice device, const char* name) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    for (const auto& e : extensions)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// A queue family that computes and blits (graphics), and presents to the
// surface where there is one. Returns false when the device has none.
bool find_queue_family(const Gpu* gpu, VkPhysicalDevice device, uint32_t& family) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    const VkQueueFlags needed = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_GRAPHICS_BIT;
    for (uint32_t i = 0; i < count; ++i) {
        if ((families[i].queueFlags & needed) != needed) continue;
        if (gpu->surface) {
            VkBool32 presents = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(device, i, gpu->surface, &presents);
            if (!presents) continue;
        }
        family = i;
        return true;
    }
    return false;
}

bool pick_device(Gpu* gpu, std::string& error) {
    uint32_t count = 0;
    VkResult r = vkEnumeratePhysicalDevices(gpu->instance, &count, nullptr);
    if (r != VK_SUCCESS || count == 0) return error = "no Vulkan device found", false;
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(gpu->instance, &count, devices.data());

    int bestRank = -1;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(device, &props);
        VkFormatProperties format;
        vkGetPhysicalDeviceFormatProperties(device, kBackBufferFormat, &format);
        const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
        uint32_t family = 0;
        if ((format.optimalTilingFeatures & needed) != needed) continue;
        if (!find_queue_family(gpu, device, family)) continue;
        if (gpu->surface && !has_device_extension(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
        const int rank = device_type_rank(props.deviceType);
        if (rank > bestRank) {
            bestRank = rank;
            gpu->physical = device;
            gpu->properties = props;
            gpu->queueFamily = family;
            gpu->blitLinear = (format.optimalTilingFeatures &
                               VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        }
    }
    if (!gpu->physical)
        return error = gpu->surface ? "no Vulkan device can compute into an rgba8 image and present "
                                      "to this window"
                                    : "no Vulkan device can compute into an rgba8 image",
               false;
    vkGetPhysicalDeviceMemoryProperties(gpu->physical, &gpu->memoryProperties);
    return true;
}

bool make_device(Gpu* gpu, std::string& error) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = gpu->queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    if (gpu->surface) {
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &swapchainExtension;
    }
    VkResult r = vkCreateDevice(gpu->physical, &info, nullptr, &gpu->device);
    if (r != VK_SUCCESS) return error = failed("vkCreateDevice", r), false;
    vkGetDeviceQueue(gpu->device, gpu->queueFamily, 0, &gpu->queue);

    VkCommandPoolCreateInfo pool{};

    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = gpu->queueFamily;
    r = vkCreateCommandPool(gpu->device, &pool, nullptr, &gpu->commandPool);
    if (r != VK_SUCCESS) return error = failed("vkCreateCommandPool", r), false;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = gpu->commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(gpu->device, &alloc, &gpu->commands);
    if (r != VK_SUCCESS) return error = failed("vkAllocateCommandBuffers", r), false;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    r = vkCreateFence(gpu->device, &fence, nullptr, &gpu->done);
    if (r != VK_SUCCESS) return error = failed("vkCreateFence", r), false;
    return true;
}

void write_set(Gpu* gpu, VkDescriptorSet set, const GpuBuffer& constants, const GpuImage& image) {
    VkDescriptorBufferInfo bufferInfo{constants.buffer, 0, kConstantBytes};
    VkDescriptorImageInfo imageInfo{VK_NULL_HANDLE, image.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[2]{};
    writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[0].dstSet = set;
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &bufferInfo;
    writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[1].dstSet = set;
    writes[1].dstBinding = 1;
    writes[1].descriptorCount = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[1].pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(gpu->device, 2, writes, 0, nullptr);
}

bool make_descriptors(Gpu* gpu, std::string& error) {
    VkDescriptorSetLayoutBinding bindings[2]{};
    bindings[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    bindings[1] = {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layout.bindingCount = 2;
    layout.pBindings = bindings;
    VkResult r = vkCreateDescriptorSetLayout(gpu->device, &layout, nullptr, &gpu->setLayout);
    if (r != VK_SUCCESS) return error = failed("vkCreateDescriptorSetLayout", r), false;

    VkPipelineLayoutCreateInfo pipelineLayout{};

    pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayout.setLayoutCount = 1;
    pipelineLayout.pSetLayouts = &gpu->setLayout;
    r = vkCreatePipelineLayout(gpu->device, &pipelineLayout, nullptr, &gpu->pipelineLayout);
    if (r != VK_SUCCESS) return error = failed("vkCreatePipelineLayout", r), false;

    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 2;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    r = vkCreateDescriptorPool(gpu->device, &pool, nullptr, &gpu->descriptorPool);
    if (r != VK_SUCCESS) return error = failed("vkCreateDescriptorPool", r), false;

    VkDescriptorSetLayout layouts[2] = {gpu->setLayout, gpu->setLayout};
    VkDescriptorSet sets[2];
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = gpu->descriptorPool;
    alloc.descriptorSetCount = 2;
    alloc.pSetLayouts = layouts;
    r = vkAllocateDescriptorSets(gpu->device, &alloc, sets);
    if (r != VK_SUCCESS) return error = failed("vkAllocateDescriptorSets", r), false;
    gpu->set = sets[0];
    gpu->warmSet = sets[1];
    write_set(gpu, gpu->set, gpu->constants, gpu->backBuffer);
    write_set(gpu, gpu->warmSet, gpu->warmConstants, gpu->warmImage);
    return true;
}

// Moves both images into GENERAL, where they stay, and clears them to black.
bool prepare_images(Gpu* gpu, std::string& error) {
    if (!gpu_begin_commands(gpu)) return error = "vkBeginCommandBuffer failed", false;
    VkImageMemoryBarrier barriers[2]{};
    const VkImage images[2] = {gpu->backBuffer.image, gpu->warmImage.image};
    for (int i = 0; i < 2; ++i) {
        barriers[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barriers[i].dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barriers[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barriers[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barriers[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barriers[i].image = images[i];
        barriers[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(gpu->commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 2, barriers);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    for (VkImage image : images)
        vkCmdClearColorImage(gpu->commands, image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    if (!gpu_submit_and_wait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE))
        return error = "the first submission to the device failed", false;
    return true;
}

}  // namespace

const char* gpu_result_name(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
        case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
        default: return "unknown VkResult";
    }
}

bool gpu_begin_commands(Gpu* gpu) {
    vkResetCommandBuffer(gpu->commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(gpu->commands, &begin) != VK_SUCCESS) return false;
    full_barrier(gpu->commands);
    return true;
}

bool gpu_submit_and_wait(Gpu* gpu, VkSemaphore wait, VkPipelineStageFlags waitStage,
                         VkSemaphore signal) {
    VkResult r = vkEndCommandBuffer(gpu->commands);
    if (r != VK_SUCCESS) {
        std::fprintf(stderr, "gpu: %s\n", failed("vkEndCommandBuffer", r).c_str());
        return false;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &gpu->commands;
    if (wait) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &waitStage;
    }
    if (signal) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
    }
    r = vkQueueSubmit(gpu->queue, 1, &submit, gpu->done);
    if (r == VK_SUCCESS) r = vkWaitForFences(gpu->device, 1, &gpu->done, VK_TRUE, UINT64_MAX);
    vkResetFences(gpu->device, 1, &gpu->done);
    if (r != VK_SUCCESS) {
        std::fprintf(stderr, "gpu: %s\n", failed("vkQueueSubmit", r).c_str());
        return false;
    }
    return true;
}

Gpu* gpu_create(const GpuDesc& desc, std::string& error) {
    if (desc.width <= 0 || desc.height <= 0) {
        error = "back buffer size " + std::to_string(desc.width) + "x" +
                std::to_string(desc.height) + " is not positive";
        return nullptr;
    }
    Gpu* gpu = new Gpu;
    gpu->width = desc.width;
    gpu->height = desc.height;
    gpu->window = desc.window;

    const auto fail = [&](const std::string& why) -> Gpu* {
        error = why;
        gpu_destroy(gpu);
        return nullptr;
    };
    std::string why;
    if (!make_instance(gpu, desc.validation, why)) return fail(why);
    if (gpu->window && !SDL_Vulkan_CreateSurface(gpu->window, gpu->instance, &gpu->surface))
        return fail(std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError());
    if (!pick_device(gpu, why)) return fail(why);
    const uint32_t maxSize = gpu->properties.limits.maxImageDimension2D;
    if (static_cast<uint32_t>(desc.width) > maxSize || static_cast<uint32_t>(desc.height) > maxSize)
        return fail("back buffer size " + std::to_string(desc.width) + "x" +
                    std::to_string(desc.height) + " exceeds the device's limit of " +
                    std::to_string(maxSize));
    if (!make_device(gpu, why)) return fail(why);
    if (!make_image(gpu, desc.width, desc.height, gpu->backBuffer, why)) return fail(why);
    if (!make_image(gpu, desc.width, desc.height, gpu->warmImage, why)) return fail(why);
    if (!make_buffer(gpu, kConstantBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, gpu->constants, why))
        return fail(why);
    if (!make_buffer(gpu, kConstantBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, gpu->warmConstants,
                     why))
        return fail(why);
    if (!make_descriptors(gpu, why)) return fail(why);
    if (!prepare_images(gpu, why)) return fail(why);
    if (gpu->window && !gpu_present_init(gpu, why)) return fail(why);
    return gpu;
}

void gpu_destroy(Gpu* gpu) {
    if (!gpu) return;
    if (gpu->device) {
        vkDeviceWaitIdle(gpu->device);
        gpu_present_shutdown(gpu);
        for (VkPipeline p : gpu->pipelines) vkDestroyPipeline(gpu->device, p, nullptr);
        if (gpu->descriptorPool) vkDestroyDescriptorPool(gpu->device, gpu->descriptorPool, nullptr);
        if (gpu->pipelineLayout) vkDestroyPipelineLayout(gpu->device, gpu->pipelineLayout, nullptr);
        if (gpu->setLayout) vkDestroyDescriptorSetLayout(gpu->device, gpu->setLayout, nullptr);
        free_buffer(gpu, gpu->readBack);
        free_buffer(gpu, gpu->warmConstants);
        free_buffer(gpu, gpu->constants);
        free_image(gpu, gpu->warmImage);
        free_image(gpu, gpu->backBuffer);
        if (gpu->done) vkDestroyFence(gpu->device, gpu->done, nullptr);
        if (gpu->commandPool) vkDestroyCommandPool(gpu->device, gpu->commandPool, nullptr);
        vkDestroyDevice(gpu->device, nullptr);
    }
    if (gpu->surface) vkDestroySurfaceKHR(gpu->instance, gpu->surface, nullptr);
    if (gpu->instance) vkDestroyInstance(gpu->instance, nullptr);
    delete gpu;
}

const char* gpu_device_name(const Gpu* gpu) { return gpu->properties.deviceName; }

uint32_t gpu_max_image_dimension(const Gpu* gpu) {
    return gpu->properties.limits.maxImageDimension2D;
}

int gpu_create_pipeline(Gpu* gpu, const uint32_t* spirv, size_t wordCount, const char* entry,
                        std::string& error) {
    if (!spirv || wordCount < 5 || !entry) {
        error = "no SPIR-V code or no entry point given";
        return -1;
    }
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = wordCount * sizeof(uint32_t);
    moduleInfo.pCode = spirv;
    VkShaderModule module = VK_NULL_HANDLE;
    VkResult r = vkCreateShaderModule(gpu->device, &moduleInfo, nullptr, &module);
    if (r != VK_SUCCESS) {
        error = failed("vkCreateShaderModule", r);
        return -1;
    }
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entry;
    info.layout = gpu->pipelineLayout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    r = vkCreateComputePipelines(gpu->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    vkDestroyShaderModule(gpu->device, module, nullptr);
    if (r != VK_SUCCESS) {
        error = failed("vkCreateComputePipelines", r);
        return -1;
    }

    // Drivers that compile at the first dispatch (Mesa's CPU driver does) do it
    // here: one group into the warm-up image, with zero constants, so the first
    // frame that uses the pipeline does not stall.
    if (!gpu_begin_commands(gpu)) {
        vkDestroyPipeline(gpu->device, pipeline, nullptr);
        error = "vkBeginCommandBuffer failed";
        return -1;
    }
    vkCmdBindPipeline(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelineLayout, 0,
                            1, &gpu->warmSet, 0, nullptr);
    vkCmdDispatch(gpu->commands, 1, 1, 1);
    if (!gpu_submit_and_wait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE)) {
        vkDestroyPipeline(gpu->device, pipeline, nullptr);
        error = "the warm-up dispatch of the new pipeline failed";
        return -1;
    }
    gpu->pipelines.push_back(pipeline);
    return static_cast<int>(gpu->pipelines.size()) - 1;
}

void gpu_set_constants(Gpu* gpu, const void* constants32) {
    std::memcpy(gpu->constants.mapped, constants32, kConstantBytes);
}

void gpu_dispatch(Gpu* gpu, int pipeline, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    if (pipeline < 0 || pipeline >= static_cast<int>(gpu->pipelines.size())) {
        std::fprintf(stderr, "gpu: dispatch of unknown pipeline %d ignored\n", pipeline);
        return;
    }
    if (!gpu_begin_commands(gpu)) return;
    vkCmdBindPipeline(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelines[pipeline]);
    vkCmdBindDescriptorSets(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelineLayout, 0,
                            1, &gpu->set, 0, nullptr);
    vkCmdDispatch(gpu->commands, groupsX, groupsY, groupsZ);
    gpu_submit_and_wait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE);
}

void gpu_clear(Gpu* gpu, uint32_t rgba) {
    if (!gpu_begin_commands(gpu)) return;
    // rgba holds red in its low byte, as the bytes lie in memory.
    VkClearColorValue colour;
    for (int c = 0; c < 4; ++c) colour.float32[c] = static_cast<float>((rgba >> (8 * c)) & 0xff) / 255.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL, &colour, 1,
                         &range);
    gpu_submit_and_wait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE);
}

bool gpu_read_back(Gpu* gpu, uint8_t* rgba) {
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(gpu->width) * gpu->height * 4;
    if (!gpu->readBack.buffer) {
        std::string error;
        if (!make_buffer(gpu, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, gpu->readBack, error)) {
            std::fprintf(stderr, "gpu: read-back buffer: %s\n", error.c_str());
            free_buffer(gpu, gpu->readBack);
            return false;
        }
    }
    if (!gpu_begin_commands(gpu)) return false;
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<uint32_t>(gpu->width), static_cast<uint32_t>(gpu->height), 1};
    vkCmdCopyImageToBuffer(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL,
                           gpu->readBack.buffer, 1, &region);
    VkMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(gpu->commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                         0, 1, &toHost, 0, nullptr, 0, nullptr);
    if (!gpu_submit_and_wait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE)) return false;
    std::memcpy(rgba, gpu->readBack.mapped, static_cast<size_t>(bytes));
    return true;
}
