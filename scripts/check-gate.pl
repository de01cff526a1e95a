#!/usr/bin/perl
# The decision gate's text check, run by check-layers.sh: the second line behind the compiler.
# The store's deciding calls without a ticket take a pass (ControlRoad) only the control roads
# can make; no source of the application calls them, names the pass, or takes a test's way to
# it, but the files listed below. Each file is read as one text with comments and literals
# taken out, so a call split over lines is seen; the receivers looked for are every name the
# file binds to the store or the Codex questions (a reference or pointer under any name, a
# QPointer or shared pointer, a capture, an `auto` taken from one) and anything named like a
# store. It also keeps the gates' clocks, and the pass they ask for (GateClockPass), to the cards
# that forward one and the previews. Prints "FILE: what" for each finding and fails when there is
# one.
use strict;
use warnings;

my %allowed = (
    "src/app/services/ControlRoad.h" => "ControlRoad|DeskDecision|ControlRoadForTests",
    "src/app/views/DecisionSettle.h" => "DecisionSettleForTests",
    "src/app/services/ControlDesk.h" => "ControlRoad|DeskDecision",
    "src/app/services/ControlDesk.cpp" => "ControlRoad|DeskDecision",
    "src/app/services/EventStore.h" => "ControlRoad|DeskDecision|resolve|answer|approveAll|approveRequests|recordDecided",
    "src/app/services/EventStore.cpp" => "ControlRoad|DeskDecision|resolve|answer|approveAll|approveRequests|recordDecided",
    "src/app/services/CodexQuestions.h" => "ControlRoad",
    "src/app/services/CodexQuestions.cpp" => "ControlRoad",
    "src/app/launch/ControlHandler.cpp" => "ControlRoad|resolve|approveRequests",
    "src/app/launch/AppDelegate.cpp" => "recordDecided",
    "src/app/views/GateClockPass.h" => "GateClockPass|GateClockForTests|DecisionPreviewClock|PreviewRenderer",
    "src/app/views/ApprovalCard.h" => "GateClockPass",
    "src/app/views/ApprovalCard.cpp" => "GateClockPass|setClock",
    "src/app/views/PaletteView.h" => "GateClockPass",
    "src/app/views/PaletteView.cpp" => "GateClockPass|setClock",
    "src/app/views/CodexQuestionCard.h" => "GateClockPass",
    "src/app/views/CodexQuestionCard.cpp" => "GateClockPass|setClock",
    "src/app/views/DecisionPreviews.cpp" => "GateClockPass|DecisionPreviewClock|setClock",
    "src/app/views/DecisionControls.h" => "GateClockPass|setDefaultClock",
    "src/app/views/DecisionControls.cpp" => "GateClockPass|setDefaultClock",
);
my $calls = "resolve|answer|approveAll|approveRequests|recordDecided";
my $failed = 0;

for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    my $text = do { local $/; <$in> };
    close $in;
    # Comments and literals say nothing about what runs.
    $text =~ s{/\*.*?\*/}{ }gs;
    $text =~ s{//[^\n]*}{}g;
    $text =~ s{R"(\w*)\((.*?)\)\1"}{""}gs;
    $text =~ s{"(?:[^"\\\n]|\\.)*"}{""}g;
    $text =~ s{'(?:[^'\\\n]|\\.)*'}{0}g;
    my $ok = $allowed{$file} // "";
    my $allowedHere = sub { my ($what) = @_; return $ok ne "" && $what =~ /^(?:$ok)$/; };
    my @found;

    # The passes themselves, the desk's record of a decision, and the ways in of the tests, the
    # previews and the preview tool (a class of that name here would hold the clock's pass).
    my $passes = "ControlRoad|DeskDecision|ControlRoadForTests|DecisionSettleForTests|GateClockPass"
        . "|GateClockForTests|DecisionPreviewClock|PreviewRenderer";
    while ($text =~ /\b($passes)\b/g) {
        push @found, "names $1" unless $allowedHere->($1);
    }

    # Every name bound to the store or the Codex questions.
    my %alias;
    while ($text =~ /\b(?:EventStore|CodexQuestions)\s*>?\s*(?:const\b)?\s*[&*]*\s*(?:const\b)?\s*(\w+)\s*[-({=;,)\[]/g) {
        $alias{$1} = 1;
    }
    while ($text =~ /\b(\w+)\s*(?:=|\(|\{)\s*(?:QPointer|std::(?:shared|weak)_ptr)\s*<\s*(?:EventStore|CodexQuestions)\b/g) {
        $alias{$1} = 1;
    }
    delete $alias{$_} for qw(const override final class struct operator);
    # Names taken from one of those or from anything named like a store, again and again: an
    # `auto` or a capture that renames it ([s = store], [&s = m_store]).
    my @copies;
    while ($text =~ /\b(?:auto|decltype\s*\([^;]*?\))\s*[&*]*\s*(\w+)\s*=\s*([^;]*);/g) {
        push @copies, [$1, $2];
    }
    while ($text =~ /[\[,]\s*&?\s*(\w+)\s*=\s*([^,\]]*)/g) {
        push @copies, [$1, $2];
    }
    for (my $grew = 1; $grew;) {
        $grew = 0;
        my $known = join("|", map { quotemeta } sort keys %alias);
        my $from = '\b\w*(?:[sS]tore|[qQ]uestions)\w*\b' . ($known ne "" ? "|\\b(?:$known)\\b" : "");
        for my $copy (@copies) {
            my ($name, $source) = @$copy;
            next if $alias{$name} || $source !~ /$from/;
            $alias{$name} = 1;
            $grew = 1;
        }
    }
    my $receiver = '\w*(?:[sS]tore|[qQ]uestions)\w*(?:\s*\(\s*\))?';
    my $names = join("|", map { quotemeta } sort keys %alias);
    $receiver = "(?:\\b(?:$names)\\b|$receiver)" if $names ne "";
    while ($text =~ /($receiver)\s*(?:\.|->)\s*($calls)\s*(\((?:[^()]++|(?-1))*\))/g) {
        my ($who, $call, $arguments) = ($1, $2, $3);
        $who =~ s/\s+//g;
        # `answer` of one argument is the Codex questions' ticket call.
        (my $outer = substr($arguments, 1, -1)) =~ s/(\((?:[^()]++|(?-1))*\))|(\{(?:[^{}]++|(?-1))*\})//g;
        next if $call eq "answer" && $outer !~ /,/;
        push @found, "calls $who.$call" unless $allowedHere->($call);
    }
    # The calls no other type of ours has, whatever holds them.
    while ($text =~ /(?:\.|->)\s*(approveRequests|recordDecided)\s*\(/g) {
        push @found, "calls $1" unless $allowedHere->($1);
    }

    # The gate's clock: a view that set its own could show a control at one time and take it
    # at another. The compiler keeps it first (it asks for a pass no view can make); here, only
    # the cards that forward it (for tests) and the previews (a clock that stands still, so
    # controls show waiting) set one; the default clock is the preview tool's.
    my $gates = 'DecisionControls|ApprovalCard|PaletteView|CodexQuestionCard';
    my %gate;
    while ($text =~ /\b(?:$gates)\s*>?\s*(?:const\b)?\s*[&*]*\s*(?:const\b)?\s*(\w+)\s*[-({=;,)\[]/g) {
        $gate{$1} = 1;
    }
    while ($text =~ /\b(?:auto|decltype\s*\([^;]*?\))\s*[&*]*\s*(\w+)\s*=\s*[^;]*?\b(?:$gates)\b[^;]*;/g) {
        $gate{$1} = 1;
    }
    delete $gate{$_} for qw(const override final class struct operator);
    my $gateNames = join("|", map { quotemeta } sort keys %gate);
    my $gateReceiver = '\w*[gG]ate\w*' . ($gateNames ne "" ? "|\\b(?:$gateNames)\\b" : "");
    while ($text =~ /($gateReceiver)\s*(?:\.|->)\s*setClock\s*\(/g) {
        push @found, "sets the clock of $1" unless $allowedHere->("setClock");
    }
    while ($text =~ /\bsetDefaultClock\s*\(/g) {
        push @found, "sets the gates' default clock" unless $allowedHere->("setDefaultClock");
    }

    my %seen;
    for my $what (grep { !$seen{$_}++ } @found) {
        print "$file: $what\n";
        $failed = 1;
    }
}
exit $failed;
