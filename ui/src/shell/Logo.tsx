import logo from '../assets/logo.svg';

export function Logo({ size, class: className }: { size: number; class?: string }) {
  return <img src={logo} width={size} height={size} alt="Tarnwick" class={className} />;
}
