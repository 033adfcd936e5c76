#pragma once

namespace tesmoro::host {

// True when every EGL device on this machine is a software rasteriser (Mesa's llvmpipe when no GPU is
// reachable), so the web process would draw "accelerated" content on the CPU through an emulated GPU. False
// when a hardware device exists or the devices cannot be listed. Loads the EGL library; makes no context.
bool only_software_gl();

}  // namespace tesmoro::host
