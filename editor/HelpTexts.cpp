/*
 * Keeps the bilingual help texts in one table and hands them out as single strings. A key goes
 * into textFor, which scans the table from entries and passes the matching pair to join; the
 * result is English, a blank line, then Japanese. HelpOverlay::layout cuts the string at that
 * blank line, so the order and the separator are a contract between the two. HelpTargets also
 * relies on the empty string for an unknown key to decide which controls get help. The
 * Professional Mode warning goes through the same join but stands outside the table.
 */
#include "editor/HelpTexts.h"

// The texts are UTF-8 literals; they become juce::Strings only through fromUTF8, because
// the const char* constructor of juce::String takes ASCII and asserts on anything else.
namespace HelpTexts
{
namespace
{
// Stands apart from the table because it belongs to no control: textFor cannot find it, and
// professionalModeWarning is its one way out. Like the table's English texts it is a single
// paragraph, since join puts the blank line between the languages.
const char* const professionalWarningEnglish =
    "Dynamic real-time processing performs inference that differs from conventional DSP processing. Depending on your computer's CPU performance, you may not be able to run multiple instances within the same session.";
// Says the same as the English above, so a change to one needs the same change in the other. The
// compiler has to keep these bytes as UTF-8, because join decodes them as such.
const char* const professionalWarningJapanese =
    "ダイナミックなリアルタイム処理では、従来の DSP 処理とは異なる推論処理を行います。お使いのコンピューターの CPU 性能によっては、同一セッション内で複数のインスタンスを実行できない場合があります。";

// Puts the two languages into one string in the order the help box expects. HelpOverlay::layout
// takes what stands before the first blank line as English and the rest as Japanese, each with its
// own font height and line spacing. A blank line inside an English text would therefore push its
// second half into the Japanese paragraph. For "undo" the result is "Undoes the last parameter
// change.", two newlines, then the Japanese sentence.
juce::String join (const char* english, const char* japanese)
{
    // The English half needs decoding as well, since several texts hold characters beyond ASCII:
    // the plus-minus sign in "inputTrim", the long dash in "analogExpansion", the arrows in
    // "presetCopy". The separator is plain ASCII and can be appended as an ordinary literal.
    return juce::String::fromUTF8 (english) + "\n\n" + juce::String::fromUTF8 (japanese);
}
} // namespace

// The table is a local static, built on the first call and kept until the program ends, so
// references to its entries stay valid for callers. Building it on demand also means that code
// running during static initialisation elsewhere gets a complete table. The language makes that
// first construction happen once even if several threads arrive together.
const std::vector<Entry>& entries()
{
    // Each row is key, English, Japanese. The key has to equal, letter for letter, the one a
    // section passes to HelpTargets::add, as Footer does with "home"; after a spelling change on
    // one side only, add leaves the control out without any error and it shows no help. Keys
    // should be unique, because textFor stops at the first match and a later duplicate is never
    // reached. Otherwise the order of rows has no effect on look-ups. Figures such as ±24 dB are
    // plain text in both languages, so a changed range has to be edited twice here.
    static const std::vector<Entry> all {
        { "inputTrim",
          "Adjusts the input level within ±24 dB. Nominal input: +4 dBu = -18 dBFS. Knob color changes with signal level. The reference level can be configured in the settings menu.",
          "入力レベルを ±24 dB の範囲で調整します。公称入力レベルは +4 dBu = -18 dBFS です。ノブの色は信号レベルに応じて変化します。リファレンスレベルは設定メニューで変更できます。" },
        { "outputTrim",
          "Adjusts the output level within ±24 dB. Knob color changes with signal level. Hover or click to reveal the Dry/Wet knob.",
          "出力レベルを ±24 dB の範囲で調整します。ノブの色は信号レベルに応じて変化します。マウスを重ねるかクリックすると、Dry/Wet ノブが表示されます。" },
        { "rmsMeter",
          "RMS meter displaying input and output levels simultaneously. Use for gain staging. The reference level can be configured in the settings menu.",
          "入力レベルと出力レベルを同時に表示する RMS メーターです。ゲインステージングにご活用ください。リファレンスレベルは設定メニューで変更できます。" },
        { "peakMeter",
          "Sample-accurate peak meter. Click to reset peak hold.",
          "サンプル単位の精度でピークを測るメーターです。クリックするとピークホールドがリセットされます。" },
        { "tubeDrive",
          "Models the dynamic behavior of a vacuum tube line amplifier. The tube's compression characteristic strongly affects the perceived level, which may appear to decrease. Adjust with Output Trim as needed.",
          "真空管ラインアンプの動的挙動を再現します。真空管のコンプレッション特性は聴感上の音量に大きく影響するため、レベルが下がったように感じられる場合があります。必要に応じて Output Trim で調整してください。" },
        { "transTolerance",
          "Models the dynamic behavior of an output transformer.",
          "出力トランスフォーマーの動的挙動を再現します。" },
        { "lowShelfGain",
          "Reproduces the low-shelf EQ measured from the hardware unit.",
          "実機で測定したローシェルフ EQ を再現します。" },
        { "highShelfGain",
          "Reproduces the high-shelf EQ measured from the hardware unit.",
          "実機で測定したハイシェルフ EQ を再現します。" },
        { "analogClipTone",
          "Sets the drive amount pushing the signal into the clipper. Knob color changes with gain reduction amount. Hover or click to reveal the Ceiling knob. When calibrated with Compensate Gain, additional headroom is created before the clipper threshold, allowing more drive to be applied.",
          "クリッパーに信号を送り込むドライブ量を設定します。ノブの色はゲインリダクション量に応じて変化します。マウスを重ねるかクリックすると、Ceiling ノブが表示されます。Compensate Gain でキャリブレーションを行うと、クリッパーのスレッショルドの手前に追加のヘッドルームが生まれるため、より多くのドライブをかけられます。" },
        { "analogClipCeil",
          "Sets the clipper ceiling level. Knob color changes with gain reduction amount.",
          "クリッパーのシーリングレベルを設定します。ノブの色はゲインリダクション量に応じて変化します。" },
        { "hpfResonance",
          "Adjusts the Q of the transformer-derived high-pass filter.",
          "トランスフォーマー由来のハイパスフィルターの Q を調整します。" },
        { "lpfResonance",
          "Adjusts the Q of a mastering-grade ADC converter's high-frequency roll-off filter. Recommended to keep enabled, as the plugin's processing can cause high-frequency phase disturbances.",
          "マスタリンググレードの ADC が備える高域ロールオフフィルターの Q を調整します。本プラグインの処理は高域の位相を乱す場合があるため、有効のままにしておくことを推奨します。" },
        { "lowShelfPreTrans",
          "Moves the low shelf EQ before the transformer stage (between Tube and Trans). Default position: after Trans.",
          "ローシェルフ EQ をトランスフォーマー段の前（Tube と Trans の間）に移動します。デフォルトの位置は Trans の後です。" },
        { "highShelfPreTrans",
          "Moves the high shelf EQ before the transformer stage (between Tube and Trans). Default position: after Trans.",
          "ハイシェルフ EQ をトランスフォーマー段の前（Tube と Trans の間）に移動します。デフォルトの位置は Trans の後です。" },
        { "hpfTight",
          "Switches HPF frequency between 5.0 Hz (Transformer characteristic) and 5.47 Hz (Tube characteristic).",
          "HPF の周波数を 5.0 Hz（トランスフォーマー特性）と 5.47 Hz（真空管特性）で切り替えます。" },
        { "transPattern",
          "Switches between Transformer Pattern A and Pattern B. Each pattern has a different saturation characteristic captured from the hardware.",
          "トランスフォーマーの Pattern A と Pattern B を切り替えます。パターンごとに、実機から取り込んだ異なるサチュレーション特性を備えています。" },
        { "clipperPos",
          "Switches the clipper position. Pre (default): Clipper before HPF. Post: HPF before Clipper (Post HPF also functions as a DC cut for the clipper).",
          "クリッパーの位置を切り替えます。Pre（デフォルト）：HPF の前にクリッパーを配置します。Post：クリッパーの前に HPF を配置します（Post では HPF がクリッパーに対する DC カットとしても機能します）。" },
        { "analogExpansionMS",
          "Switches Analog Expansion between L/R mode and M/S mode. L/R: enhances stereo channel separation. M/S: naturally widens the stereo image.",
          "Analog Expansion を L/R モードと M/S モードで切り替えます。L/R：ステレオのチャンネルセパレーションを強調します。M/S：ステレオイメージを自然に広げます。" },
        { "lpfScale",
          "Selects the LPF cutoff frequency. Maximum frequency varies by sample rate (18.97 kHz at 48 kHz, 37.95 kHz at 96 kHz, 75.90 kHz at 192 kHz).",
          "LPF のカットオフ周波数を選択します。最大周波数はサンプルレートによって異なります（48 kHz で 18.97 kHz、96 kHz で 37.95 kHz、192 kHz で 75.90 kHz）。" },
        { "analogExpansion",
          "Reproduces analog L/R channel variation. Automatically scales with input level—quiet signals stay matched, loud signals diverge. The knob sets the maximum expansion amount.",
          "アナログ機器の L/R チャンネル間のばらつきを再現します。効果は入力レベルに応じて自動的に変化し、小さな信号では左右がそろったまま、大きな信号では左右の差が広がります。ノブでエキスパンション量の最大値を設定します。" },
        { "amplitudeLfo",
          "Reproduces the subtle wow fluctuation characteristic of analog equipment.",
          "テープの回転むら（ワウ）のような、アナログ機器特有のゆっくりとしたわずかなピッチの揺れを再現します。" },
        { "hysteresis",
          "Enhances the low-frequency response from transformer core hysteresis.",
          "トランスフォーマーコアのヒステリシスに由来する低域レスポンスを強調します。" },
        { "hysteresisBloom",
          "Adjusts the hysteresis low-frequency modulation depth. Useful for controlling low-end muddiness or masking.",
          "ヒステリシスによる低域モジュレーションの深さを調整します。低域の濁りやマスキングをコントロールするのに役立ちます。" },
        { "analogClipChar",
          "Morphs the clipper character from soft saturation to hard clipping.",
          "クリッパーのキャラクターを、ソフトサチュレーションからハードクリッピングまで連続的に変化させます。" },
        { "clipSymmetry",
          "Adjusts the positive/negative asymmetry of the clipper. Increasing this enhances even-order harmonics (H2, H4).",
          "クリッパーの正負の非対称性を調整します。値を上げると偶数次倍音（H2、H4）が強調されます。" },
        { "clipCharOverlay",
          "Real-time harmonic analysis (H2–H5) of the clipper output. Shows the harmonic balance at the current Character and Symmetry settings.",
          "クリッパー出力の倍音（H2〜H5）をリアルタイムに解析します。現在の Character と Symmetry の設定における倍音バランスを表示します。" },
        { "eqResponse",
          "Displays the composite frequency response of Low Shelf, High Shelf, LPF, and HPF filters.",
          "Low Shelf、High Shelf、LPF、HPF の各フィルターを合成した周波数特性を表示します。" },
        { "masterBypass",
          "Bypasses the entire plugin processing chain. The input signal passes through unprocessed.",
          "プラグインの処理チェーン全体をバイパスします。入力信号は処理されずにそのまま通過します。" },
        { "bypassLinked",
          "Bypasses all sections with Link enabled. Useful for A/B comparison of multiple parameters at once.",
          "Link が有効なすべてのセクションをバイパスします。複数のパラメーターをまとめて A/B 比較するのに便利です。" },
        { "invertPolarity",
          "Inverts the polarity (phase) of the input signal. This plugin includes processing that breaks signal symmetry, so inverting polarity may noticeably change the tonal character.",
          "入力信号の極性（位相）を反転します。本プラグインには信号の対称性を崩す処理が含まれているため、極性を反転すると音のキャラクターがはっきりと変わる場合があります。" },
        { "undo",
          "Undoes the last parameter change.",
          "直前のパラメーター変更を取り消します。" },
        { "redo",
          "Redoes the last undone parameter change.",
          "最後に取り消したパラメーター変更をやり直します。" },
        { "factoryPreset",
          "Selects a factory or user preset. Overwriting 'User Default.vrpd' sets the startup preset for future sessions.",
          "ファクトリープリセットまたはユーザープリセットを選択します。「User Default.vrpd」を上書き保存すると、そのプリセットが次回以降の起動時に読み込まれます。" },
        { "presetAB",
          "Switches between Preset A and Preset B for instant comparison.",
          "Preset A と Preset B を切り替えて、瞬時に比較できます。" },
        { "presetCopy",
          "Copies the active preset to the other slot (A→B or B→A). Useful for creating a variation from the current settings.",
          "アクティブなプリセットをもう一方のスロットにコピーします（A から B、または B から A）。現在の設定からバリエーションを作成するのに便利です。" },
        { "presetSave",
          "Saves the current settings to a preset file. Overwriting 'User Default.vrpd' sets the startup preset for future sessions.",
          "現在の設定をプリセットファイルに保存します。「User Default.vrpd」に上書き保存すると、その設定が次回以降の起動時に読み込まれます。" },
        { "presetLoad",
          "Loads settings from a preset file (.vrpd).",
          "プリセットファイル（.vrpd）から設定を読み込みます。" },
        { "modelMode",
          "Switches the processing model. Standard: lowest CPU (waveshaper). Hybrid: low CPU (neural network block processing). Professional: high CPU (real-time inference).",
          "処理モデルを切り替えます。Standard：CPU 負荷は最小です（ウェーブシェイパー）。Hybrid：CPU 負荷は低めです（ニューラルネットワークによるブロック処理）。Professional：CPU 負荷は高くなります（リアルタイム推論）。" },
        { "oversample",
          "Sets the oversampling rate (1x / 2x / 4x). Higher values reduce aliasing at the cost of increased CPU and latency.",
          "オーバーサンプリングの倍率（1x / 2x / 4x）を設定します。値を大きくするとエイリアシングが減少しますが、CPU 負荷とレイテンシーが増加します。" },
        { "hystSubLPF",
          "Applies a low-pass filter to the hysteresis processed signal. Off: no filtering. 2-Pole (blue): gentle roll-off. 4-Pole (red): steep roll-off.",
          "ヒステリシス処理後の信号にローパスフィルターをかけます。Off：フィルターをかけません。2-Pole（青）：緩やかにロールオフします。4-Pole（赤）：急峻にロールオフします。" },
        { "settings",
          "Opens the settings menu: Reference Level, Secret Mode, Window Size, Manual.",
          "設定メニュー（Reference Level、Secret Mode、Window Size、Manual）を開きます。" },
        { "helpToggle",
          "Toggles the help overlay. When enabled, hovering over any control displays a description.",
          "ヘルプオーバーレイの表示を切り替えます。有効にすると、各コントロールにマウスを重ねたときに説明が表示されます。" },
        { "home",
          "Opens the Pellucine product page in your default web browser.",
          "既定の Web ブラウザーで Pellucine の製品ページを開きます。" },
        { "compensateGain",
          "Auto-compensates input level to the reference level using a 3-second RMS measurement. The reference level can be configured in the settings menu.",
          "3 秒間の RMS 測定に基づき、入力レベルをリファレンスレベルに合わせて自動補正します。リファレンスレベルは設定メニューで変更できます。" },
        { "loudnessMatch",
          "Performs a 3-second K-weighted loudness measurement and auto-adjusts Output Trim to match the input level.",
          "K 特性で重み付けしたラウドネスを 3 秒間測定し、入力レベルと一致するように Output Trim を自動調整します。" },
        { "unityMode",
          "Automatically compensates Output Trim when Input Trim is changed, maintaining unity gain.",
          "Input Trim を変更すると Output Trim を自動的に補正し、ユニティゲインを維持します。" },
        { "clipPostOutput",
          "Routes the signal through the clipper after Output Trim (OUT > CLIP). Useful for final peak limiting.",
          "Output Trim の後段で信号をクリッパーに通します（OUT > CLIP）。最終段でのピークリミッティングに便利です。" },
        { "deltaMonitor",
          "Monitors only the difference (delta) between the dry and wet signals. Effects that cannot be DSP-compensated are automatically bypassed.",
          "ドライ信号とウェット信号の差分（デルタ）のみをモニターします。DSP で補償できないエフェクトは自動的にバイパスされます。" },
        { "dryWet",
          "Adjusts the dry/wet mix balance. When not at 100% wet, effects that cannot be DSP-compensated are automatically bypassed.",
          "Dry/Wet のミックスバランスを調整します。ウェットが 100% 以外のときは、DSP で補償できないエフェクトが自動的にバイパスされます。" },
    };
    // Returned by reference because textFor asks for the table on each look-up, and a copy would
    // duplicate the whole vector each time.
    return all;
}

// Finds the row by comparing keys exactly, including case: "home" gives its two paragraphs, "Home"
// gives an empty string. The joined string is built anew on each call and not cached; HelpTargets
// stores just the key and comes back here whenever it is asked for a control's text.
juce::String textFor (const juce::String& key)
{
    // A plain scan from the top that ends at the first equal key, so the cost grows with the
    // number of rows.
    for (const auto& entry : entries())
        if (key == entry.key)
            return join (entry.english, entry.japanese);
    // Empty stands for an unknown key and nothing else. A row that is found gives at least the two
    // newlines from join, even if both its texts were empty, so HelpTargets::add would still enter
    // its control.
    return {};
}

// Returns the warning in the same shape as a help text, English first and Japanese after a blank
// line, but as one string for the caller to show whole or split. It takes no key and cannot come
// back empty.
juce::String professionalModeWarning()
{
    return join (professionalWarningEnglish, professionalWarningJapanese);
}
} // namespace HelpTexts
