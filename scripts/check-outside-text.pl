#!/usr/bin/perl
# Fails when a part of the application draws text another way than the kit's road for outside
# text (OutsideText: OutsideLine, paintOutsideLine, setOutsideText; LinesLabel and plainLabel on
# it), and names each such call. Every text a painter draws (drawText, drawStaticText), a label
# is given (setText on a QLabel, a new QLabel) or a text view is filled with (setPlainText,
# setHtml, setMarkdown) is either a literal, a number, or one of the program's own words listed
# below with the file it is drawn in. Outside text (an agent's, a repository's, a file's) drawn
# there would show a hidden character as nothing and let a right-to-left word move the tokens
# around it: it goes through the road instead, and is never listed.
use strict;
use warnings;

my %own;
while (my $line = <DATA>) {
    next if $line =~ /^\s*(#|$)/;
    my ($file, $argument) = $line =~ /^(\S+)\s+(.*?)\s*$/ or die "bad line in the list: $line";
    $own{"$file\t$argument"} = 0;
}

my @files = sort grep { !m{^src/app/kit/OutsideText\.cpp$} } split /\n/, `find src/app -name '*.cpp' -o -name '*.h'`;

sub read_file {
    my ($path) = @_;
    open my $handle, '<', $path or die "$path: $!";
    local $/;
    my $text = <$handle>;
    close $handle;
    return $text;
}

# Comments and the insides of string literals are blanked (kept the same length, line breaks
# kept), so that neither a commented call nor a parenthesis in a string counts.
sub code_only {
    my ($text) = @_;
    my $out = '';
    my $state = 'code';
    for (my $i = 0; $i < length $text; ++$i) {
        my $c = substr($text, $i, 1);
        my $next = substr($text, $i + 1, 1);
        if ($state eq 'code') {
            if ($c eq '/' && $next eq '/') { $state = 'line'; $out .= ' '; next }
            if ($c eq '/' && $next eq '*') { $state = 'block'; $out .= ' '; next }
            $state = 'string' if $c eq '"';
            $state = 'char' if $c eq "'";
            $out .= $c;
        } elsif ($state eq 'line') {
            if ($c eq "\n") { $state = 'code'; $out .= $c } else { $out .= ' ' }
        } elsif ($state eq 'block') {
            if ($c eq '*' && $next eq '/') { $state = 'code'; $out .= '  '; ++$i; next }
            $out .= $c eq "\n" ? "\n" : ' ';
        } else {
            my $quote = $state eq 'string' ? '"' : "'";
            if ($c eq '\\') { $out .= '\\' . (substr($text, $i + 1, 1) eq "\n" ? "\n" : 'x'); ++$i; next }
            if ($c eq $quote) { $state = 'code'; $out .= $c; next }
            $out .= $c eq "\n" ? "\n" : 'x';
        }
    }
    return $out;
}

# The arguments of the call whose "(" is at `open`, as [start, end) spans of `code`.
sub arguments {
    my ($code, $open) = @_;
    my @spans;
    my $depth = 0;
    my $start = $open + 1;
    for (my $i = $open; $i < length $code; ++$i) {
        my $c = substr($code, $i, 1);
        if ($c =~ /[([{]/) {
            ++$depth;
        } elsif ($c =~ /[)\]}]/) {
            --$depth;
            if ($depth == 0) {
                push @spans, [$start, $i];
                return @spans;
            }
        } elsif ($c eq ',' && $depth == 1) {
            push @spans, [$start, $i];
            $start = $i + 1;
        }
    }
    return @spans;
}

sub squeezed {
    my ($text) = @_;
    $text =~ s/^\s+|\s+$//g;
    $text =~ s/\s+/ /g;
    return $text;
}

# A literal string, a number, or a choice between such.
sub literal {
    my ($code) = @_;
    my $string = qr/(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|tr)\(\s*(?:"x*"\s*)+\)|(?:"x*"\s*)+)/;
    my $number = qr/(?:QString::number\([^()]*(?:\([^()]*\)[^()]*)*\))/;
    my $one = qr/(?:$string|$number|QString\(\)|\{\})/;
    return $code =~ /^\s*(?:$one|[\w.>-]+\s*\?\s*$one\s*:\s*$one)\s*$/s;
}

my $failed = 0;
my %labels;
for my $file (@files) {
    (my $stem = $file) =~ s/\.(?:cpp|h)$//;
    my $code = code_only(read_file($file));
    $labels{$stem}{$1} = 1 while $code =~ /\bQLabel\s*\*\s*(\w+)/g;
    $labels{$stem}{$1} = 1 while $code =~ /\bauto\s*\*\s*(\w+)\s*=\s*(?:new\s+QLabel\b|plainLabel\s*\()/g;
}
for my $file (@files) {
    (my $stem = $file) =~ s/\.(?:cpp|h)$//;
    my $source = read_file($file);
    my $code = code_only($source);
    my @calls;
    push @calls, [$1, pos($code) - 1, 'last'] while $code =~ /\b(drawText|drawStaticText)\s*\(/g;
    push @calls, [$1, pos($code) - 1, 'first'] while $code =~ /\b(setPlainText|setHtml|setMarkdown)\s*\(/g;
    push @calls, ['new QLabel', pos($code) - 1, 'text'] while $code =~ /\bnew\s+QLabel\s*\(/g;
    for my $name (sort keys %{$labels{$stem} || {}}) {
        push @calls, ["$name->setText", pos($code) - 1, 'first'] while $code =~ /\b\Q$name\E\s*->\s*setText\s*\(/g;
    }
    for my $call (@calls) {
        my ($what, $open, $which) = @$call;
        my @spans = arguments($code, $open);
        next unless @spans;
        my $span;
        if ($which eq 'last') {
            $span = $spans[-1];
        } elsif ($which eq 'first') {
            $span = $spans[0];
        } else {
            # QLabel(parent) holds no text; QLabel(text, parent) does.
            next if @spans < 2;
            $span = $spans[0];
        }
        my ($start, $end) = @$span;
        next if literal(substr($code, $start, $end - $start));
        # The road for a text view of many lines.
        next if substr($code, $start, $end - $start) =~ /^\s*outsideBlock\s*\(/;
        my $argument = squeezed(substr($source, $start, $end - $start));
        my $key = "$file\t$argument";
        if (exists $own{$key}) {
            $own{$key} = 1;
            next;
        }
        my $line = 1 + (substr($code, 0, $open) =~ tr/\n//);
        print "$file:$line: $what draws \"$argument\", neither a literal nor the kit's road for outside text (OutsideText.h)\n";
        $failed = 1;
    }
}
for my $key (sort keys %own) {
    next if $own{$key};
    my ($file, $argument) = split /\t/, $key;
    print "scripts/check-outside-text.pl lists \"$argument\" in $file, which no longer draws it: take it off the list\n";
    $failed = 1;
}
exit $failed;

# The program's own words drawn from a variable: the file, then the text as written there. Only
# words the program makes itself (numbers, dates, its own names, key names, style names, its own
# sentences) belong here; whatever came from an agent, a repository, a file or another machine goes
# through the road and is never listed.
__DATA__
# The view kit: previews and galleries of its own samples, and its own small words.
src/app/kit/AgentSpriteView.cpp letter
src/app/kit/GlyphPreviews.cpp text
src/app/kit/InterfaceStyleGallery.cpp text
src/app/kit/InterfaceStyleGallery.cpp style.displayName()
src/app/kit/InterfaceStyleGallery.cpp style == CVInterfaceStyle::classic ? QStringLiteral("ORIGINAL") : QStringLiteral("NEW")
src/app/kit/InterfaceStyleGallery.cpp signature
src/app/kit/InterfaceStylePicker.cpp m_style.displayName()
src/app/kit/InterfaceStylePicker.cpp m_style.tagline()
src/app/kit/InterfaceStylePreview.cpp QFontMetricsF(title, painter.device()).elidedText(sample.title, Qt::ElideRight, textWidth)
src/app/kit/InterfaceStylePreview.cpp QFontMetricsF(detail, painter.device()).elidedText(sample.detail, Qt::ElideRight, textWidth)
src/app/kit/InterfaceStylePreview.cpp count
src/app/kit/JumpPill.cpp kLabel
src/app/kit/KitPreviews.cpp text
src/app/kit/KitPreviews.cpp name
src/app/kit/KitPreviews.cpp SymbolIcon::materialName(name)
src/app/kit/KitPreviews.cpp label
src/app/kit/KitPreviews.cpp swatches[i].name
src/app/kit/KitPreviews.cpp rgbText(swatches[i].colour)
src/app/kit/PillCluster.cpp m_text
src/app/kit/ScrollCue.cpp words
src/app/kit/ScrollCue.cpp metrics.elidedText(words, Qt::ElideRight, width())
src/app/kit/StylePreviews.cpp QString::fromLatin1(states[column].name)
src/app/kit/StylePreviews.cpp style.rawValue() + QStringLiteral(" ") + QString::number(markSize)
src/app/kit/SymbolIcon.cpp QString::fromUcs4(&codepoint, 1)
src/app/kit/UsageChips.cpp piece.text
src/app/kit/WideButton.cpp *m_hint
# The settings window: its own captions, key names and times.
src/app/settings/DisplayPane.cpp dwellText(kMaximumDwell - 0.5)
src/app/settings/DisplayPane.cpp dwellText(dwell)
src/app/settings/DisplayPane.cpp dwellText(static_cast<double>(steps) / kStepsPerSecond)
src/app/settings/GrantedMark.cpp text()
src/app/settings/KeyCap.cpp m_text
src/app/settings/PaneButtons.cpp text()
src/app/settings/SectionCard.cpp footnote.value_or(QString())
src/app/settings/SettingRow.cpp caption.value_or(QString())
src/app/settings/SettingsRoot.cpp Panes::title(pane)
src/app/settings/ShortcutField.cpp QStringLiteral("%1 is used by %2").arg(m_refusedKey, title(*m_conflict))
# The review's own change markers, the tray icon's count and the welcome window's own sentence of what
# failed.
src/app/shell/HookReviewDialog.cpp sign
src/app/shell/TrayIconImage.cpp count
src/app/shell/WelcomeView.cpp m_connectError.value_or(QString())
# The panel's views: counts, times, dates, key numbers, button words and their own sentences.
src/app/views/CapsuleTextButton.cpp text()
src/app/views/CompactTrailing.cpp text
src/app/views/ContextChip.cpp m_model.text
src/app/views/DiffBlock.cpp m_text
src/app/views/ExpandedContent.cpp holdLine(held, m_store.privacyHoldForDoNotDisturb())
src/app/views/ExpandedContent.cpp QString::fromStdString(UnsavedRecords::line(*problem))
src/app/views/ExpandedContent.cpp *rules
src/app/views/HistoryPage.cpp QStringLiteral("\u00B7 ") + ageString(entry.date)
src/app/views/HistoryPage.cpp HistoryText::emptyText(loading)
src/app/views/HistoryPage.cpp HistoryText::hint(!m_order.empty())
src/app/views/HistoryPage.cpp HistoryText::level(StatsLog::mascotLevel(StatsLog::totals()))
src/app/views/HistoryPage.cpp HistoryText::recap(StatsLog::today(now))
src/app/views/HistoryPage.cpp line
src/app/views/PaletteView.cpp line
src/app/views/PlainTextButton.cpp m_title
src/app/views/QuestionPrompt.cpp key
src/app/views/SessionTimelineView.cpp text()
src/app/views/SessionTimelineView.cpp TimelineText::origin(entry.origin(), entry.kind())
src/app/views/SessionTimelineView.cpp TimelineText::timeOfDay(entry.timestamp(), QLocale())
src/app/views/StyledSessionBoard.cpp m_header.activity
src/app/views/StyledSessionBoard.cpp m_header.needYou.value_or(QString())
src/app/views/StyledSessionBoard.cpp m_look.title
src/app/views/StyledSessionBoard.cpp SessionBoardLook::rowNumber(position)
src/app/views/TodoList.cpp this->header()
src/app/views/TodoList.cpp *more
src/app/views/TodoProgress.cpp m_summary.countText()
src/app/views/TrayView.cpp TrayLook::dropTitle(targeted)
src/app/views/TrayView.cpp TrayLook::hint(empty)
src/app/views/WidgetsView.cpp text()
src/app/views/WidgetsView.cpp WidgetsText::weekdaySymbol(days[i], locale)
src/app/views/WidgetsView.cpp locale.toString(days[i].day())
src/app/views/WidgetsView.cpp WidgetsText::eventTime(first, locale)
src/app/views/WidgetsView.cpp WidgetsText::monthName(today, locale)
src/app/views/WidgetsView.cpp line
