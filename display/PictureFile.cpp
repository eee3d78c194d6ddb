#include "display/FetchDisplay.h"
#include "platform/Error.h"
#include "platform/files/FileName.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerWindow.h"

namespace display {

std::string WrongExtensionMessage(const std::string& ext) {
  return "画像ファイルの拡張子が「" + ext + "」となっています。\r\n\r\n" +
         "『ナノみる』で表示できるのは、拡張子.jpgまたは.jpegの画像のみです。\r\n" +
         ".jpgまたは.jpegの画像を指定しているのにその他の拡張子となっている場合は、\r\n" +
         "InternetExplorerの設定が壊れている可能性があります。\r\n" +
         "修正方法へのリンクは、『ナノみる』開発ＨＰに掲載してありますので、\r\n" +
         "参照してください。";
}

void LoadPictureFile(ViewerWindow& window, const std::string& file, ViewerWindow::PictureDone done,
                     const QByteArray& stored) {
  const FileKind kind = FileKindOf(file);
  TJPEGImage jpeg;
  try {
    // Only a JPEG passes the decoder, so a file named as a bitmap, icon or metafile, or as
    // anything else, can never be shown.
    if (kind == FileKind::kOther) {
      throw Error("表示できない種類のファイルです (" + ExtractFileExt(file) + ")");
    }
    if (stored.isEmpty()) {
      jpeg.LoadFromFile(file);
    } else {
      jpeg.LoadFromBytes(stored);
    }
  } catch (const Error& error) {
    done(error.what());
    return;
  }
  if (IsJpegNamed(kind)) {
    window.ShowPicture(std::move(jpeg), file, std::move(done));
  } else {
    // A nameless kind shows nothing, but is still checked; every scale reads all the data.
    window.CheckPicture(std::move(jpeg), std::move(done));
  }
}

void LoadPictureBytes(ViewerWindow& window, const QByteArray& bytes, const std::string& source,
                      ViewerWindow::PictureDone done) {
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromBytes(bytes);
  } catch (const Error& error) {
    done(error.what());
    return;
  }
  window.ShowPicture(std::move(jpeg), source, std::move(done));
}

}  // namespace display
