// The page's own words in each language of the language select: the
// controls' labels, the states the status line names, and the help line
// under the screen. The host's failure lines ("vexa: ...") are not the
// page's: they stay as standard error has them.
"use strict";

(function () {
  const article = (kind) => (kind === "LZH" ? "an" : "a");
  const megabytes = (size) => {
    const mb = size / 1048576;
    return `${mb < 10 ? mb.toFixed(1) : Math.round(mb)} MB`;
  };

  window.vexaWords = {
    en: {
      title: "vexa: the PC-98 startup-environment setup tool",
      joiner: "; ",
      image: "Disk image…",
      noImage: "no image chosen",
      demo: "Demo disk",
      partition: "Partition",
      disk: "Disk",
      tail: "Data folder",
      start: "Start",
      saveInPlace: "Save the image",
      saveCopy: "Download a copy",
      screen: "The PC-98's screen",
      partitionOption: (p) =>
        `@${p.number}${p.name ? " " + p.name : ""}, ${megabytes(p.size)}, ` +
        (p.folders.length ? p.folders.join(" ") : "no data folder"),

      loading: "loading the program",
      ready: "ready: choose a disk image, or take the demo disk",
      reading: (name) => `reading ${name}`,
      imageReady: (name) => `ready: ${name}`,
      fromArchive: (name, archive) =>
        `ready: ${name} from ${archive} (read only: a changed image is saved as a file of its own)`,
      noFolder: "no folder of this image holds vexa.ini and vexa.PAL: type the data folder",
      noFolderThere: (n) =>
        `no folder of partition @${n} holds vexa.ini and vexa.PAL: type the data folder, or pick another partition`,
      running: (name, tail) => `running: ${name}, ${tail}`,
      ended: (status) => `ended with exit status ${status}`,
      changedInPlace: (name) => `the image changed: Save the image writes it back to ${name}`,
      changedCopy: "the image changed: Download a copy to keep it",
      writtenBack: (name) => `written back to ${name}`,
      downloaded: (name) => `downloaded as ${name}: your original file is not changed`,
      discard: (name) => `${name} has changed and is not saved: take another image all the same, and lose the change?`,
      archive: (kind) => `this is ${article(kind)} ${kind} archive: unpack it and pick the image inside`,
      zipSeveral: (n) => `this ZIP archive holds ${n} disk images: unpack it and pick one`,
      zipNone: "this ZIP archive holds no disk image",
      zipUnreadable: (name) =>
        `${name} in this ZIP archive is encrypted or packed in a way the browser cannot unpack: unpack it first`,
      noUnpacking: "this browser cannot unpack the page's module (it lacks DecompressionStream): " +
        "open the page in a current Chrome, Edge, Firefox or Safari",

      help: {
        idle: "Choose a disk image or the demo disk, check the data folder, then press Start. " +
          "Tab and Shift+Tab move through the controls.",
        starting: "Starting the program.",
        menu: "Main menu: 1 installs the Windows startup file, 2 the DOS one, 3 shows the present one, " +
          "0 or Escape ends; or click an item. Shift+Tab leaves the screen.",
        viewer: "The startup file: 8 scrolls up, 2 down, Escape goes back to the menu; or click the arrows, " +
          "and the close box to go back.",
        count: "Copying: the count runs to 100%. Wait for it.",
        failed: "The copy failed (the status line says why): a key or a click goes on.",
        farewell: "The farewell screen: a key or a click ends the program.",
        ended: "The program has ended: Start runs it again on the image as it now stands.",
        endedChanged: "The program has ended: Tab goes on to save the image; Start runs it again on the image " +
          "as it now stands.",
      },
    },

    ja: {
      title: "vexa: PC-98 の起動環境設定",
      joiner: "。",
      image: "ディスクイメージ…",
      noImage: "イメージ未選択",
      demo: "デモディスク",
      partition: "パーティション",
      disk: "ディスク",
      tail: "データフォルダ",
      start: "開始",
      saveInPlace: "イメージを保存",
      saveCopy: "コピーをダウンロード",
      screen: "PC-98 の画面",
      partitionOption: (p) =>
        `@${p.number}${p.name ? " " + p.name : ""}、${megabytes(p.size)}、` +
        (p.folders.length ? p.folders.join(" ") : "データフォルダなし"),

      loading: "プログラムを読み込み中",
      ready: "準備完了: ディスクイメージを選ぶか、デモディスクを使ってください",
      reading: (name) => `${name} を読み込み中`,
      imageReady: (name) => `準備完了: ${name}`,
      fromArchive: (name, archive) =>
        `準備完了: ${archive} の中の ${name}(読み取り専用: 変更したイメージは別のファイルとして保存します)`,
      noFolder: "このイメージには vexa.ini と vexa.PAL のあるフォルダがありません: データフォルダを入力してください",
      noFolderThere: (n) =>
        `パーティション @${n} には vexa.ini と vexa.PAL のあるフォルダがありません: ` +
        "データフォルダを入力するか、別のパーティションを選んでください",
      running: (name, tail) => `実行中: ${name}、${tail}`,
      ended: (status) => `終了しました(終了コード ${status})`,
      changedInPlace: (name) => `イメージが変更されました: 「イメージを保存」で ${name} に書き戻します`,
      changedCopy: "イメージが変更されました: 残すには「コピーをダウンロード」を押してください",
      writtenBack: (name) => `${name} に書き戻しました`,
      downloaded: (name) => `${name} としてダウンロードしました: 元のファイルは変わっていません`,
      discard: (name) => `${name} は変更されていて、まだ保存されていません。変更を捨てて、別のイメージを読み込みますか?`,
      archive: (kind) => `これは ${kind} 書庫です: 展開して、中のイメージを選んでください`,
      zipSeveral: (n) => `この ZIP 書庫にはディスクイメージが ${n} 個あります: 展開して、ひとつ選んでください`,
      zipNone: "この ZIP 書庫にはディスクイメージがありません",
      zipUnreadable: (name) =>
        `この ZIP 書庫の ${name} は暗号化されているか、ブラウザーが展開できない形式です: 先に展開してください`,
      noUnpacking: "このブラウザーはページのモジュールを展開できません(DecompressionStream がありません): " +
        "新しい Chrome、Edge、Firefox か Safari で開いてください",

      help: {
        idle: "ディスクイメージかデモディスクを選び、データフォルダを確かめて「開始」を押してください。" +
          "Tab と Shift+Tab で操作部品を移動できます。",
        starting: "プログラムを起動中です。",
        menu: "メインメニュー: 1 で Windows 用、2 で DOS 用の起動ファイルに切り替え、3 で今の起動ファイルを表示、" +
          "0 か Esc で終了。マウスで項目をクリックしても選べます。Shift+Tab で画面から離れます。",
        viewer: "起動ファイルの表示: 8 で上へ、2 で下へスクロール、Esc でメニューに戻ります。" +
          "マウスでは矢印をクリック、クローズボックスで戻ります。",
        count: "コピー中: 100% まで数えます。そのままお待ちください。",
        failed: "コピーに失敗しました(理由は下の行にあります): キーを押すかクリックすると先へ進みます。",
        farewell: "終了画面: キーを押すかクリックするとプログラムが終わります。",
        ended: "プログラムは終了しました: 「開始」で今のイメージのままもう一度実行できます。",
        endedChanged: "プログラムは終了しました: Tab で保存ボタンへ移ります。「開始」で今のイメージのままもう一度実行できます。",
      },
    },
  };
})();
