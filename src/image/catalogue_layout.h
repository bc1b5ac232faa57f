#pragma once

// How a firmware catalogue lies in a folder, as the vendor publishes it, the server serves it and the
// client stores what it downloads: ROOT/<type number>/<firmware name>.bin is an image and
// <firmware name>.bin.minisig beside it its signature; the first line of "current" names the current
// firmware; manifest.json, with its own .minisig, is the type's signed catalogue. ROOT/root/<N>.root.json is
// version N of the vendor's root of trust, and its .minisig beside it holds one signature per root key that
// signed it.
namespace catalogue_layout {

inline constexpr char kImageSuffix[] = ".bin";
inline constexpr char kSignatureSuffix[] = ".minisig";
inline constexpr char kCurrentFileName[] = "current";
inline constexpr char kManifestFileName[] = "manifest.json";
inline constexpr char kRootFolderName[] = "root";
inline constexpr char kRootSuffix[] = ".root.json";

}  // namespace catalogue_layout
