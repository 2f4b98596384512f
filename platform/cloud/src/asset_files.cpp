#include "asset_files.h"

#include "platform/base/uuid_text.h"
#include "platform/files/private_files.h"
#include "platform/log.h"
#include "store_failure.h"

namespace platform::cloud {

namespace PrivateFiles = files::PrivateFiles;

bool isAssetName(std::string_view name)
{
    return UuidText::isUpperCaseText(name);
}

void makePrivateFolder(const std::filesystem::path& folder)
{
    if (auto made = PrivateFiles::createFolder(folder); !made.ok())
        failFiles("The cloud database folder cannot be used", made.error());
}

void syncFolder(const std::filesystem::path& folder)
{
    if (auto synced = PrivateFiles::syncFolder(folder); !synced.ok())
        failFiles("The asset folder cannot be written", synced.error());
}

std::string copyAsset(const Asset& asset, const std::filesystem::path& assetsFolder)
{
    if (!asset.fileURL())
        throw RecordFailure{Error(ErrorCode::assetFileNotFound)};
    const std::string name = UuidText::randomText();
    if (auto copied = PrivateFiles::copyToNewFile(*asset.fileURL(), assetsFolder / name); !copied.ok()) {
        if (copied.error().side == PrivateFiles::CopyFailure::Side::source)
            throw RecordFailure{Error(ErrorCode::assetFileNotFound)};
        failFiles("An asset file cannot be written", copied.error().error);
    }
    return name;
}

void removeAssetFiles(const std::filesystem::path& assetsFolder, const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        if (!isAssetName(name))
            continue;
        std::error_code error;
        if (!std::filesystem::remove(assetsFolder / name, error) && error)
            log("nimbra.cloud", (assetsFolder / name).string() + " cannot be removed: " + error.message());
    }
}

}  // namespace platform::cloud
